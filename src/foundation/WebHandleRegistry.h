#pragma once
// The registry of open web requests. Each request registers its cancel token (its "session handle")
// right after it starts and unregisters it when it ends; CloseAllWinHttpHandles cancels every
// registered request so each blocked transfer fails promptly.

#include "platform/net/CancelToken.h"

using WebHandle = znet::CancelTokenPtr;

void RegisterWinHttpHandle(const WebHandle& handle);
void UnregisterWinHttpHandle(const WebHandle& handle);
// When handle is not null: clears it, unregisters it and cancels it.
void CloseWinHttpHandle(WebHandle& handle);
// Takes every handle out of the registry and cancels each.
void CloseAllWinHttpHandles();
