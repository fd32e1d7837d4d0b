#pragma once
// The run settings store: numbered settings with their values at start, which the procedure
// fixes and the platform (engine, screen, error handler) reads.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vestra {

enum class Setting {
  // The fifteen that the procedure fixes, in the order it fixes them.
  Console,          // line output on the console (on)
  DeletedHidden,    // records marked as deleted hidden (off)
  Wrap,             // wrap-around of menu selection (off)
  Intensity,        // highlighted input fields (on)
  Escape,           // Esc ends input (on)
  Scoreboard,       // status messages on the top row (on)
  Bell,             // bell on input (off)
  Exact,            // exact string comparison (off)
  Device,           // output device ("SCREEN")
  Printer,          // line output copied to the printer (off)
  Confirm,          // confirmation key to leave an input field (off)
  Decimals,         // decimal places of computed fractional numbers (2)
  DateFormat,       // "mm/dd/yy"
  Century,          // four-digit years (off)
  Delimiters,       // delimiters around input fields (off)
  // Others the platform keeps.
  Exclusive,        // exclusive opening of tables (on)
  CommitOnClose,    // committing files to disk on closing (on)
  CancelKeys,       // Alt+C and Ctrl+Break stop the run (on)
  DebugKey,         // the debugger key (on; this platform has no debugger)
};

class Settings {
 public:
  Settings();   // every setting at its value at start

  // Gives a setting its value: switches take "ON" or "OFF" (any letter case), Decimals a whole
  // number, Device a device name, DateFormat a format string. Setting a date format also sets
  // Century from it; turning Century on or off rewrites the date format (capitals, first run of Y
  // four or two letters long).
  void set(Setting setting, std::string_view value);

  bool on(Setting setting) const;       // for switches
  int decimals() const;
  const std::string& device() const;
  const std::string& date_format() const;

  // Every setting with the name and value that the failure log lists, values in capitals
  // ("ON", "OFF", "5", "SCREEN", "DD/MM/YYYY"), in the order of the enum.
  std::vector<std::pair<std::string, std::string>> listing() const;

 private:
  std::vector<bool> switches_;
  int decimals_ = 2;
  std::string device_ = "SCREEN";
  std::string date_format_ = "mm/dd/yy";
};

}  // namespace vestra
