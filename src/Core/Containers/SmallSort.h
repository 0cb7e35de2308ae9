// A stable sort for short ranges that runs every frame: an insertion sort over random-access
// iterators, which takes no buffer from the heap (the library's stable sort asks for one on every
// call). Its time grows with the square of the length: for lists of some tens of elements.
#pragma once
#include <utility>

template <class It, class Less>
void StableSortSmall(It first, It last, Less less) {
  if (first == last) return;
  for (It i = first + 1; i != last; ++i) {
    auto value = std::move(*i);
    It j = i;
    for (; j != first && less(value, *(j - 1)); --j) *j = std::move(*(j - 1));
    *j = std::move(value);
  }
}
