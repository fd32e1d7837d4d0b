/*
 * Lists where a failure arose: its platform routine when named, then the running procedures,
 * innermost first.
 */
#include "platform/errors/place.h"

namespace vestra {

std::vector<Frame> failure_place(const Failure& failure, const CallStack& stack) {
  std::vector<Frame> frames;
  if (!failure.routine.empty()) frames.push_back(Frame{failure.routine, 0, {}});
  for (Frame& f : stack.innermost_first()) frames.push_back(std::move(f));
  return frames;
}

}  // namespace vestra
