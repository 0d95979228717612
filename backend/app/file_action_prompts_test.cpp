// The file actions' messages in the interface language, and the prompts
// that show them through the window shell.
#include "app/file_action_prompts.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"

namespace vellomar {
namespace {

using Action = platform::FileActionFailure::Action;
using Reason = platform::FileActionFailure::Reason;

// Runs fileActionFailureMessage over a table of failures and compares the four texts it returns.
// Every Action and Reason occurs in at least one row, and the paths cover a file, a folder with a
// trailing slash, a shell item and a web address.
TEST(UserActionsPrompts, MessagesNameTheItemAndWhatFailedInTheInterfaceLanguage) {
  struct Row {
    platform::FileActionFailure failure;
    const char* locale;
    const char* title;
    const char* text;
    // The expected lines run reason, extra detail, path. Reason::Other adds no sentence, so the
    // "notes" row starts with "Access denied"; the address row has no path line because its title
    // already equals the path.
    const char* detail;
  } rows[] = {
      {{Action::Open, Reason::NoApplication, "/home/u/Desktop/blob.bin", ""}, "en-US", "blob.bin",
       "Could not open \u201Cblob.bin\u201D.", "No application is set to open it.\n/home/u/Desktop/blob.bin"},
      {{Action::Launch, Reason::NotStarted, "/home/u/Desktop/Editor.desktop", ""}, "en-US", "Editor.desktop",
       "Could not start \u201CEditor.desktop\u201D.",
       "Its program could not be started; it may not be installed.\n/home/u/Desktop/Editor.desktop"},
      {{Action::Launch, Reason::NotStarted, "shell:AppsFolder\\org.example.Gone", "no such program"}, "en-US", "org.example.Gone",
       "Could not start \u201Corg.example.Gone\u201D.",
       "Its program could not be started; it may not be installed.\nno such program\nshell:AppsFolder\\org.example.Gone"},
      {{Action::Reveal, Reason::Other, "/home/u/Desktop/notes/", "Access denied"}, "en-US", "notes",
       "Could not show \u201Cnotes\u201D in the file manager.", "Access denied\n/home/u/Desktop/notes/"},
      {{Action::Open, Reason::NotFound, "https://example.org", ""}, "en-US", "https://example.org", "Could not open \u201Chttps://example.org\u201D.",
       "It does not exist or has been moved."},
      {{Action::Open, Reason::NoApplication, "/home/u/Desktop/blob.bin", ""}, "zh-CN", "blob.bin",
       "\u65E0\u6CD5\u6253\u5F00\u201Cblob.bin\u201D\u3002",
       "\u6CA1\u6709\u53EF\u4EE5\u6253\u5F00\u5B83\u7684\u5E94\u7528\u7A0B\u5E8F\u3002\n/home/u/Desktop/blob.bin"},
      {{Action::Reveal, Reason::AccessDenied, "/srv/x", ""}, "zh-CN", "x",
       "\u65E0\u6CD5\u5728\u6587\u4EF6\u7BA1\u7406\u5668\u4E2D\u663E\u793A\u201Cx\u201D\u3002",
       "\u62D2\u7EDD\u8BBF\u95EE\u3002\n/srv/x"},
  };
  for (const Row& r : rows) {
    // The same path occurs under two locales, so a failure report needs both to identify its row.
    SCOPED_TRACE(r.failure.path + " " + r.locale);
    const windowshell::MessageWindowOptions m = fileActionFailureMessage(r.failure, r.locale);
    EXPECT_EQ(m.title, r.title);
    EXPECT_EQ(m.text, r.text);
    EXPECT_EQ(m.detail, r.detail);
    // The locale is a C string; without the std::string, == would compare addresses instead of
    // characters.
    EXPECT_EQ(m.closeLabel, std::string(r.locale) == "zh-CN" ? "\u5173\u95ED" : "Close");
  }
}

// Takes one prompts object from unattached to attached and through a language change, checking
// what it returns and what the fake shell recorded.
TEST(UserActionsPrompts, ShownThroughTheWindowShellOnceAttached) {
  app_testing::Rig rig("panel");
  App& app = rig.ready();
  AppFileActionPrompts prompts;
  const platform::FileActionFailure failure{Action::Open, Reason::NoApplication, "/home/user/Desktop/blob.bin", ""};
  // Not attached yet: nothing is shown, the chooser counts as cancelled.
  EXPECT_EQ(prompts.chooseApplication("/home/user/Desktop/blob.bin", "application/octet-stream"), std::nullopt);
  prompts.showFailure(failure);
  // Covers both calls above: neither the chooser nor the message reached the shell.
  EXPECT_TRUE(rig.shell.calls().empty());

  prompts.attach(app);
  rig.shell.setApplicationAnswer(std::string("org.example.Viewer.desktop"));
  EXPECT_EQ(prompts.chooseApplication("/home/user/Desktop/blob.bin", "application/octet-stream"),
            "org.example.Viewer.desktop");
  // An empty answer must come back as nullopt, just like a chooser that was never shown.
  rig.shell.setApplicationAnswer(std::string());
  EXPECT_EQ(prompts.chooseApplication("/home/user/Desktop/blob.bin", "application/octet-stream"), std::nullopt);
  prompts.showFailure(failure);
  // The locale is read at each prompt, so the second message turns Chinese without another attach.
  app.updateState([](AppStateFields& f) { f.locale = "zh-CN"; });
  prompts.showFailure(failure);
  using Call = windowshell::FakeWindowShell::Call;
  // Compared whole and in order. A chooser entry holds the content type, a message entry the
  // title, text and detail joined by "|". The second chooser call is listed although it returned
  // nothing, which shows that the shell was asked.
  EXPECT_EQ(rig.shell.calls(),
            (std::vector<Call>{
                {"chooseApplication", "application/octet-stream"},
                {"chooseApplication", "application/octet-stream"},
                {"showMessage",
                 "blob.bin|Could not open \u201Cblob.bin\u201D.|No application is set to open it.\n"
                 "/home/user/Desktop/blob.bin"},
                {"showMessage",
                 "blob.bin|\u65E0\u6CD5\u6253\u5F00\u201Cblob.bin\u201D\u3002|"
                 "\u6CA1\u6709\u53EF\u4EE5\u6253\u5F00\u5B83\u7684\u5E94\u7528\u7A0B\u5E8F\u3002\n"
                 "/home/user/Desktop/blob.bin"},
            }));
  // Ends the App's tasks before the test's locals are destroyed.
  app.stopTasks();
}

}  // namespace
}  // namespace vellomar
