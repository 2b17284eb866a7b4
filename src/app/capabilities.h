#pragma once

// The access list of the shell's own functions (events, windows, dialogs, the opener, the
// updater, ...). Functions are named "<area>.<function>", for example "event.listen" or
// "opener.open_url". Two capabilities bind grants to window labels; a call that no grant gives
// to the calling window, or that comes from a page that is not the application's own, is refused
// before the function runs. The program's own commands are outside this list: the command
// handler admits only the main window.

#include <string>
#include <string_view>
#include <vector>

namespace parcelory::app {

// The vendor's official cloud-print page that the shipping page links to.
inline constexpr std::string_view kCloudPrintOfficialPage = "https://page.cainiao.com/waybill/cloud_printing/home.html";

// Allowed and denied URL patterns; "*" matches any run of characters.
struct UrlScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  // True when `url` matches an allowed pattern and no denied one. Texts with blanks or control
  // characters never match.
  bool admits(std::string_view url) const;
};

struct Capability {
  std::string_view identifier;
  std::vector<std::string_view> windows;
  std::vector<std::string_view> areas;      // the default sets of these areas
  std::vector<std::string_view> functions;  // single functions
};

class AccessList {
 public:
  explicit AccessList(std::vector<Capability> capabilities, UrlScope open_url_scope);

  // True when a grant gives `function` to the window `label` and the calling page is one of the
  // application's own.
  bool allows(std::string_view label, std::string_view function, bool from_app_page) const;
  const UrlScope& open_url_scope() const { return open_url_scope_; }
  const std::vector<Capability>& capabilities() const { return capabilities_; }

 private:
  std::vector<Capability> capabilities_;
  UrlScope open_url_scope_;
};

// The default set of one area ("app", "event", "window", "dialog", ...): the functions a grant of
// the area's defaults covers. Empty for an unknown area.
const std::vector<std::string_view>& default_functions(std::string_view area);

// The two capabilities: the main window's and the capture overlays'.
AccessList build_access_list();

// "*" glob match of a whole text.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace parcelory::app
