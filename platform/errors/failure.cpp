/*
 * Passes a failure to the handler and keeps its answer only when the failure permits that answer.
 */
#include "platform/errors/failure.h"

namespace vestra {

Answer raise(ErrorHandler& handler, const Failure& failure) {
  const Answer answer = handler.handle(failure);
  if (answer == Answer::Retry && failure.can_retry) return answer;
  if (answer == Answer::Default && failure.can_default) return answer;
  throw RunEnd{1};
}

}  // namespace vestra
