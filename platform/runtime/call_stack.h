#pragma once
// The stack of running procedures, each with the line number of the statement under way. Failure
// traces and the cancel notice read it. Kept header-only so the error handler can read it without
// depending on the rest of the runtime.
#include <string>
#include <utility>
#include <vector>

namespace vestra {

struct Frame {
  std::string routine;   // "MAIN"
  int line = 0;          // the statement under way
  std::string module;    // "VESTRA_K47"
};

class CallStack {
 public:
  void push(std::string routine, std::string module) {
    frames_.push_back(Frame{std::move(routine), 0, std::move(module)});
  }
  void pop() {
    if (!frames_.empty()) frames_.pop_back();
  }
  void set_line(int line) {
    if (!frames_.empty()) frames_.back().line = line;
  }
  bool empty() const { return frames_.empty(); }
  const Frame& top() const { return frames_.back(); }
  // Innermost first.
  std::vector<Frame> innermost_first() const { return {frames_.rbegin(), frames_.rend()}; }

 private:
  std::vector<Frame> frames_;
};

}  // namespace vestra
