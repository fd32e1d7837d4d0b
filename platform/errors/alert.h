#pragma once
// The failure alert: a framed box in the middle of the screen with the message lines above a row
// of buttons, which waits for the user's choice and then puts the screen back as it was.
#include <string>
#include <vector>

#include "platform/errors/failure.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"

namespace vestra {

struct AlertResult {
  enum class Kind {
    Chosen,      // a button was chosen: answer
    Escaped,     // Esc closed the alert without a choice
    Cancelled,   // a cancel key (Alt+C, Ctrl+Break) was pressed: key
  };
  Kind kind = Kind::Escaped;
  Answer answer = Answer::Quit;
  Key key;
};

// The buttons a failure offers, in the order they show: Quit, then Retry and Default where allowed.
std::vector<Answer> offered_answers(const Failure& failure);

// Shows the alert with the first button highlighted and handles keys until one closes it: Right
// and Tab move to the next button, Left and Shift+Tab to the previous one, Enter and the space bar
// choose the highlighted one, a button's first letter in either case chooses that button, Esc
// closes without a choice, Alt+C and Ctrl+Break report a cancel. Other keys are ignored. The cursor
// is hidden while the alert shows; every cell under it, the cursor's position and its visibility
// are as before when it returns (also when it is left by an exception).
AlertResult run_alert(Screen& screen, Keyboard& keyboard, const std::vector<std::string>& lines,
                      const std::vector<Answer>& buttons);

}  // namespace vestra
