#include "platform/settings/settings.h"

#include <array>
#include <cctype>
#include <charconv>

namespace vestra {

namespace {

constexpr std::size_t kSettingCount = static_cast<std::size_t>(Setting::DebugKey) + 1;

constexpr std::size_t index_of(Setting s) { return static_cast<std::size_t>(s); }

// The names the failure log lists the settings under, in the order of the enum.
constexpr std::array<const char*, kSettingCount> kNames = {
    "Console",  "Deleted",    "Wrap",      "Intensity", "Escape",   "Scoreboard", "Bell",
    "Exact",    "Device",     "Printer",   "Confirm",   "Decimals", "DateFormat", "Century",
    "Delimiters", "Exclusive", "CommitOnClose", "CancelKeys", "DebugKey",
};

bool is_switch(Setting s) {
  return s != Setting::Decimals && s != Setting::Device && s != Setting::DateFormat;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Where the first run of y or Y begins and how long it is; length 0 when there is none.
std::pair<std::size_t, std::size_t> first_year_run(std::string_view format) {
  std::size_t begin = 0;
  while (begin < format.size() && format[begin] != 'y' && format[begin] != 'Y') ++begin;
  std::size_t end = begin;
  while (end < format.size() && (format[end] == 'y' || format[end] == 'Y')) ++end;
  return {begin, end - begin};
}

// Gives the first run of Y the given length; a format without one is left as it is.
std::string with_year_run(std::string format, std::size_t length) {
  const auto [begin, run] = first_year_run(format);
  if (run == 0) return format;
  format.replace(begin, run, std::string(length, format[begin]));
  return format;
}

}  // namespace

Settings::Settings() : switches_(kSettingCount, false) {
  for (Setting s : {Setting::Console, Setting::Intensity, Setting::Escape, Setting::Scoreboard,
                    Setting::Exclusive, Setting::CommitOnClose, Setting::CancelKeys,
                    Setting::DebugKey}) {
    switches_[index_of(s)] = true;
  }
}

void Settings::set(Setting setting, std::string_view value) {
  switch (setting) {
    case Setting::Decimals: {
      // A whole number that is not negative; anything else leaves the setting unchanged.
      int parsed = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
      if (ec == std::errc{} && end == value.data() + value.size() && parsed >= 0) {
        decimals_ = parsed;
      }
      return;
    }
    case Setting::Device:
      device_ = upper(value);
      return;
    case Setting::DateFormat: {
      date_format_ = std::string(value);
      switches_[index_of(Setting::Century)] = first_year_run(date_format_).second >= 4;
      return;
    }
    default:
      break;
  }

  const std::string word = upper(value);
  bool on_value = false;
  if (word == "ON") {
    on_value = true;
  } else if (word != "OFF") {
    return;   // not a switch value: the setting keeps what it holds
  }
  switches_[index_of(setting)] = on_value;

  if (setting == Setting::Century) {
    // The date format follows: capitals, and the year four digits long or two.
    date_format_ = on_value ? with_year_run(upper(date_format_), 4)
                            : with_year_run(date_format_, 2);
  }
}

bool Settings::on(Setting setting) const {
  return is_switch(setting) && switches_[index_of(setting)];
}

int Settings::decimals() const { return decimals_; }

const std::string& Settings::device() const { return device_; }

const std::string& Settings::date_format() const { return date_format_; }

std::vector<std::pair<std::string, std::string>> Settings::listing() const {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(kSettingCount);
  for (std::size_t i = 0; i < kSettingCount; ++i) {
    const auto s = static_cast<Setting>(i);
    std::string value;
    switch (s) {
      case Setting::Decimals: value = std::to_string(decimals_); break;
      case Setting::Device: value = upper(device_); break;
      case Setting::DateFormat: value = upper(date_format_); break;
      default: value = switches_[i] ? "ON" : "OFF"; break;
    }
    out.emplace_back(kNames[i], std::move(value));
  }
  return out;
}

}  // namespace vestra
