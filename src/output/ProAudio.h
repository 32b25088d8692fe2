#pragma once
// The audio priority of an output's writing thread (the stand-in for the "Pro Audio" thread
// class): joined at the stream's first write, held until the stream is released.

#include "platform/sys/System.h"

// Raises the calling thread once per stream: nothing when the priority is held already. The grant
// goes to the diagnostic log as "<who> Pro Audio tid=<id> <grant>".
void JoinProAudio(zsys::ScopedAudioPriority& priority, const char* who);
