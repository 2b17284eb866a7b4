/*
 * Checks the interface compiled into the program and the shell code around it. The tests take
 * entries from the embedded asset table, fetch them through serve_asset and compare paths, headers
 * and page text with what the build and the configured policy should give. The font tests pass
 * that same page through the shell's rewriting and compare it with the unserved text. The last
 * tests cover the exit status and message of a failed start and the text of the bridge script. No
 * state is shared between tests.
 */
#include "app/app_config.h"
#include "app/assets.h"
#include "shell/bridge_script.h"
#include "shell/frame_fonts.h"
#include "shell/run.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <regex>

namespace parcelory {
namespace {

TEST(EmbeddedInterface, HoldsTheFourteenFilesOfTheBuild) {
  const auto table = app::embedded_assets();
  ASSERT_EQ(table.size(), 14u);
  std::vector<std::string> stems;
  // The stems are spelled out because the part after them may itself contain hyphens, so a general
  // pattern could not tell where auto-capture ends. For /assets/auto-capture-Ab-1.css group 1 is
  // auto-capture and group 2 is css.
  const std::regex asset(R"(/assets/(index|main|App|auto-capture|AutoCaptureOverlay|divisions|spreadsheet|charts|barcodes|rolldown-runtime)-[A-Za-z0-9_-]+\.(js|css))");
  for (const auto& entry : table) {
    // The page is the one entry without a stem, so the 14 entries leave 13 to compare.
    if (entry.path == "/index.html") continue;
    std::cmatch match;
    ASSERT_TRUE(std::regex_match(entry.path.begin(), entry.path.end(), match, asset)) << entry.path;
    stems.push_back(match[1].str() + "." + match[2].str());
  }
  // Sorting makes the check independent of the table's order; capitals come before small letters.
  // A repeated file would show up as a repeated stem.
  std::sort(stems.begin(), stems.end());
  EXPECT_EQ(stems, (std::vector<std::string>{"App.css", "App.js", "AutoCaptureOverlay.js", "auto-capture.css",
                                             "auto-capture.js", "barcodes.js", "charts.js", "divisions.js",
                                             "index.js", "main.css", "main.js", "rolldown-runtime.js",
                                             "spreadsheet.js"}));
}

TEST(EmbeddedInterface, ServesThePageAndEveryAssetWithThePolicyHeader) {
  const auto table = app::embedded_assets();
  for (const auto& entry : table) {
    SCOPED_TRACE(std::string(entry.path));
    const auto response = app::serve_asset(table, entry.path);
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(response.body.empty());
    // One header exactly: an additional one fails as well. The content type is a field of its own
    // and is not counted here.
    ASSERT_EQ(response.headers.size(), 1u);
    EXPECT_EQ(response.headers[0].first, "Content-Security-Policy");
    EXPECT_EQ(response.headers[0].second, app::content_security_policy());
  }
  const auto page = app::serve_asset(table, "/index.html");
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<title>砚舟·寄单匣</title>"), std::string::npos);
  EXPECT_NE(page.body.find("object-src 'none'"), std::string::npos);
}

// The page as built: its own policy is the configured one except that it refuses objects and
// frames altogether, and its body is one root element holding the main window's first frame,
// with the script that hides it in other windows inline before it.
TEST(EmbeddedInterface, ThePageCarriesItsOwnPolicyAndTheFirstFrame) {
  // The body needs a name here because meta holds iterators into it.
  const auto page = app::serve_asset(app::embedded_assets(), "/index.html").body;
  std::smatch meta;
  ASSERT_TRUE(std::regex_search(page, meta, std::regex(R"re(http-equiv="Content-Security-Policy"\s+content="([^"]*)")re")));
  std::string expected;
  // The directives are joined in configured order, so a reordered policy in the page fails too.
  // The sources configured for object-src and frame-src are replaced by 'none', whatever they are.
  for (const auto& directive : app::csp_directives()) {
    const bool refused = directive.name == "object-src" || directive.name == "frame-src";
    expected += std::string(expected.empty() ? "" : "; ") + std::string(directive.name) + " " +
                (refused ? "'none'" : std::string(directive.sources));
  }
  EXPECT_EQ(meta[1].str(), expected);

  for (const auto* piece : {"<html lang=\"zh-CN\">", "<meta charset=\"UTF-8\" />",
                            R"(<meta name="viewport" content="width=device-width, initial-scale=1.0" />)",
                            R"(<meta name="color-scheme" content="light" />)"})
    EXPECT_NE(page.find(piece), std::string::npos) << piece;
  EXPECT_TRUE(std::regex_search(page, std::regex(R"(<script type="module" crossorigin src="/assets/index-[\w-]+\.js"></script>)")));
  // [^<]* keeps the match inside one script element, and the </head> behind it makes that script
  // the last thing in the head.
  EXPECT_TRUE(std::regex_search(page, std::regex(R"(<script>\(function prepareBootFrame\([^<]*</script>\s*</head>)")));
  const auto body = page.find("<body>");
  ASSERT_NE(body, std::string::npos);
  // regex_match has to consume its whole input, so [^]* takes the rest of the 80 characters; a dot
  // would stop at a line break.
  EXPECT_TRUE(std::regex_match(page.substr(body, 80),
                               std::regex(R"(<body>\s*<div id="root"><div class="app-shell" data-boot-frame="">[^]*)")));
  EXPECT_TRUE(std::regex_search(page.substr(page.size() - 80), std::regex(R"(</div>\s*</body>\s*</html>\s*$)")));
  EXPECT_NE(page.find(R"(<p class="status-line info" role="status" aria-label="操作消息">就绪。规则识别完全离线。</p>)"),
            std::string::npos);
}

// The shell drops the two foreign names from the frame's font list only where the build wrote
// them: the page's one font declaration starts with them, and leaving them out keeps the rest.
TEST(FrameFonts, LeavesTheForeignNamesOutOfTheFramesFontListOnly) {
  const auto page = app::serve_asset(app::embedded_assets(), "/index.html").body;
  const auto declaration = page.find(shell::kFrameFontsWithForeign);
  ASSERT_NE(declaration, std::string::npos);
  const auto served = shell::without_foreign_frame_fonts(page);
  EXPECT_EQ(served.find("PingFang SC"), std::string::npos);
  EXPECT_EQ(served.find("Microsoft YaHei"), std::string::npos);
  // The offset comes from the page before the rewrite and still holds after it, since nothing
  // ahead of the declaration moves. The 40 characters run from font-family: to the closing brace:
  // 12 + 16 + 1 + 10 + 1.
  EXPECT_EQ(served.substr(declaration, 40), "font-family:Noto Sans CJK SC,sans-serif}");
  // The page shrinks by the difference of one replacement, so a second changed place would fail
  // here.
  EXPECT_EQ(page.size() - served.size(),
            shell::kFrameFontsWithForeign.size() - shell::kFrameFontsWithoutForeign.size());

  struct Case {
    const char* document;
    const char* served;
  };
  // Both rules of the first case change, so replacement does not stop at the first hit. It needs
  // the two names together and in this order: reversed, or with one missing, the text stays as it
  // was.
  for (const auto& [document, expected] : {
           Case{"a{font-family:PingFang SC,Microsoft YaHei,X}b{font-family:PingFang SC,Microsoft YaHei,Y}",
                "a{font-family:X}b{font-family:Y}"},
           Case{"a{font-family:Microsoft YaHei,PingFang SC,X}", "a{font-family:Microsoft YaHei,PingFang SC,X}"},
           Case{"a{font-family:PingFang SC,X}", "a{font-family:PingFang SC,X}"},
       })
    EXPECT_EQ(shell::without_foreign_frame_fonts(document), expected) << document;
}

// Available as WebKit takes a family: a font of that name is installed; a made-up name is not.
TEST(FrameFonts, FindsAFamilyOnlyWhenFontconfigHasIt) {
  FcObjectSet* family = FcObjectSetBuild(FC_FAMILY, nullptr);
  // An empty pattern matches all fonts; the object set limits what is returned to the family name.
  FcPattern* any = FcPatternCreate();
  FcFontSet* installed = FcFontList(nullptr, any, family);
  FcPatternDestroy(any);
  FcObjectSetDestroy(family);
  ASSERT_TRUE(installed && installed->nfont > 0) << "needs an installed font";
  // The string belongs to the font set, so the set is destroyed after the last use of name.
  FcChar8* name = nullptr;
  ASSERT_EQ(FcPatternGetString(installed->fonts[0], FC_FAMILY, 0, &name), FcResultMatch);
  EXPECT_TRUE(shell::font_family_available(reinterpret_cast<const char*>(name))) << name;
  FcFontSetDestroy(installed);
  EXPECT_FALSE(shell::font_family_available("Parcelory Test Absent Family"));
}

TEST(RunDesktop, EndsWithStatus101WhenTheContextCannotBeBuilt) {
  shell::RunOptions options;
  // The exception must not leave run_desktop: its text is appended to a fixed sentence on stderr
  // and the caller gets 101.
  options.build_context = [](app::AssetTable) -> app::AppContext { throw std::runtime_error("broken"); };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(shell::run_desktop({}, options), 101);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "the generated application context panicked during its creation: broken\n");

  shell::RunOptions no_thread;
  // This starter reports failure by returning an errno value and never runs the function it is
  // given. Just the fixed start of the message is compared.
  no_thread.start_thread = [](std::size_t, std::function<void()>) { return EAGAIN; };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(shell::run_desktop({}, no_thread), 101);
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("unable to create thread with 8MiB stack: "));
}

TEST(BridgeScript, CallsTheOneSourceWithTheLabelAsData) {
  // The script is a function expression in parentheses, called at once with a JSON object. The
  // label goes into that object, so the quote in a"b arrives as \" and cannot end the string
  // early.
  const auto script = shell::bridge_script("auto-capture");
  EXPECT_TRUE(script.starts_with("(// The page's bridge object")) << script.substr(0, 80);
  EXPECT_TRUE(script.ends_with("}\n)({\"label\":\"auto-capture\",\"transport\":\"webkit\"});\n"))
      << script.substr(script.size() - 80);
  EXPECT_NE(shell::bridge_script("a\"b</script>").find(R"(({"label":"a\"b</script>","transport":"webkit"});)"),
            std::string::npos);
}

}  // namespace
}  // namespace parcelory
