#pragma once
// What a point over a list visual is.

#include <cstdint>

enum class ListPaneHit : int32_t {
  Outside = 0,           // outside the visual (or the list is not usable)
  Pane = 1,              // inside, on no row or chip
  Row = 2,               // a row; the row index goes with it
  LibraryMenu = 3,       // the library bar's view menu button
  ViewListChip = 4,      // the library bar's view-list chip
  CategorySortChip = 5,  // the library bar's category sort chip
  LocateChip = 6,        // the track bar's locate chip
  SortChip = 7,          // the track bar's sort chip
};
