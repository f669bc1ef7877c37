#pragma once

namespace kv {

// Left, Right and Down, in that order: the sequences switch the move and fire keys off while
// they run and on again at their end; F1 is never switched off. Shorthands of three
// operations, no routine of their own.
void disablePlayKeys();
void enablePlayKeys();

}  // namespace kv
