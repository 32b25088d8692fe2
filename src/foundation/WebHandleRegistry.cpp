/*
 * Hands the cancel tokens of web requests to the process-wide CancelRegistry.
 */
#include "foundation/WebHandleRegistry.h"

void RegisterWinHttpHandle(const WebHandle& handle) {
  znet::CancelRegistry::Instance().Register(handle);
}

void UnregisterWinHttpHandle(const WebHandle& handle) {
  znet::CancelRegistry::Instance().Unregister(handle);
}

void CloseWinHttpHandle(WebHandle& handle) {
  if (!handle) return;
  // The local keeps the token reachable for both calls once the caller's handle is null.
  WebHandle h = std::move(handle);
  handle = nullptr;
  znet::CancelRegistry::Instance().Unregister(h);
  h->Cancel();
}

void CloseAllWinHttpHandles() { znet::CancelRegistry::Instance().CancelAll(); }
