/*
 * Checks who may call which window-system function, which addresses may be opened, and the pattern
 * matching on its own. The first two tests build the access list afresh and ask it questions, with
 * no window or browser involved. Refusals are tested as closely as grants, with names and
 * addresses that differ only slightly from admitted ones.
 */
#include "app/capabilities.h"

#include <gtest/gtest.h>

namespace parcelory::app {
namespace {

TEST(AccessList, GrantsEachWindowOnlyItsCapability) {
  const auto access = build_access_list();
  struct Case {
    const char* label;
    const char* function;
    bool allowed;
  };
  // Grants do not pass between windows: \"event.emit\" is allowed to main and refused to
  // auto-capture, while \"window.hide\" is the reverse. \"Main\" holds nothing because labels are
  // compared with their case.
  const Case cases[] = {
      {"main", "event.emit", true},
      {"main", "event.emit_to", true},
      {"main", "dialog.message", true},
      {"main", "window.close", true},
      {"main", "window.destroy", true},
      {"main", "window.inner_size", true},
      {"main", "opener.open_url", true},
      {"main", "opener.reveal_item_in_dir", true},
      {"main", "updater.check", true},
      {"main", "window.set_size", false},
      {"main", "window.start_dragging", false},
      {"main", "window.hide", false},
      {"main", "window.show", false},
      {"main", "opener.open_path", false},
      {"auto-capture", "event.emit_to", true},
      {"auto-capture", "event.listen", true},
      {"auto-capture-stats", "window.set_size", true},
      {"auto-capture-stats", "window.start_dragging", true},
      {"auto-capture", "window.hide", true},
      {"auto-capture", "event.emit", false},
      {"auto-capture", "window.inner_size", false},
      {"auto-capture", "window.title", false},
      {"auto-capture", "window.scale_factor", false},
      {"auto-capture", "dialog.message", false},
      {"auto-capture", "opener.open_url", false},
      {"other", "event.listen", false},
      {"Main", "event.listen", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.function);
    EXPECT_EQ(access.allows(c.label, c.function, true), c.allowed);
    // The same row is asked again with the last argument false, so even the functions granted
    // above must be refused.
    EXPECT_FALSE(access.allows(c.label, c.function, false)) << "a page of another origin holds no grant";
  }
}

TEST(UrlScope, AdmitsOnlyTheCloudPrintVendorPages) {
  const auto access = build_access_list();
  const auto& scope = access.open_url_scope();
  EXPECT_TRUE(scope.admits(kCloudPrintOfficialPage));
  // The addresses put the vendor's host where it does not decide the destination, as a prefix of a
  // longer host or inside a query, or use another scheme. Two have the right host but contain a
  // blank or a line break.
  for (const char* url : {"https://page.cainiao.com.evil.example/", "http://page.cainiao.com/x",
                          "https://evil.example/?https://page.cainiao.com/", "mailto:a@b.c", "file:///etc/passwd",
                          "https://page.cainiao.com/a b", "https://page.cainiao.com/\n", "", "javascript:alert(1)"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(scope.admits(url));
  }
}

TEST(GlobMatch, MatchesWholeTexts) {
  // A star may stand for no characters at all, and the pattern must cover the text to its end:
  // \"a*c\" refuses \"abcd\" because of the final d.
  EXPECT_TRUE(glob_match("a*c", "abbc"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_FALSE(glob_match("a*c", "abcd"));
  EXPECT_TRUE(glob_match("a*b*c", "axxbyyc"));
}

}  // namespace
}  // namespace parcelory::app
