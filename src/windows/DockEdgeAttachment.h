#pragma once
// Which edges of a docked satellite touch a neighbour; a resize keeps those edges in place.

struct DockEdgeAttachment {
  bool left = false;
  bool top = false;
  bool right = false;
  bool bottom = false;
  bool operator==(const DockEdgeAttachment&) const = default;
};
