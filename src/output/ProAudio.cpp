/*
 * Raises the calling thread's priority through a holder the caller owns; while that is held,
 * further calls neither acquire nor log again.
 */
#include "output/ProAudio.h"

#include "foundation/DopDiagLog.h"

void JoinProAudio(zsys::ScopedAudioPriority& priority, const char* who) {
  if (priority.Held()) return;
  const zsys::AudioPriorityGrant grant = priority.Acquire();
  DopDiagLog::Instance().Printf("%s Pro Audio tid=%llu %s", who,
                                static_cast<unsigned long long>(zsys::CurrentThreadId()),
                                zsys::AudioPriorityText(grant).c_str());
}
