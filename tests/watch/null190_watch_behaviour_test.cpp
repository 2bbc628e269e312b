// The phone-book examination never takes the program's own entry for a new
// one, also when it appears after the snapshot was made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/dialer_defs.h"
#include "platform/ui/ui.h"
#include "support/test_env.h"
#include "watch/comparison_phone_book.h"
#include "watch/null190_watch.h"
#include "watch/null190_watch_dialogs.h"

namespace {

// Records the text or number of each question and gives answers that change nothing, except that a
// new default is accepted as it is. An empty asked list thus proves that no dialog was opened.
struct AskedDialogs : TNull190WatchDialogs {
  std::vector<std::string> asked;
  void Info(HWND, const std::string& text) override { asked.push_back(text); }
  bool CommonYesNo(HWND, const std::string& text, const std::string&, const std::string&) override {
    asked.push_back(text);
    return false;
  }
  bool IdleDisconnect(HWND, const std::string& number) override {
    asked.push_back(number);
    return false;
  }
  void BadNumberInFuture(HWND, const std::string& number, bool& del, const std::string&) override {
    asked.push_back(number);
    del = false;
  }
  void NewCustomDefaultDialer(HWND, const std::string& newDefault, std::string& chosen,
                              const std::vector<std::string>&, const std::string&) override {
    asked.push_back(newDefault);
    chosen = newDefault;
  }
};

TEST(WatchBehaviour, OwnEntryIsNeverNewEvenAfterTheSnapshot) {
  const std::string dir = kalvar::test::MakeTempDir("prog") + "/";
  // The folder is looked up once per process, so the variable has to be set before anything asks
  // for a program file.
  setenv("KALVAR_PROGRAM_DIR", dir.c_str(), 1);
  kalvar::test::WriteFile(dir + "Default.ini", "[Felder]\nprovider=Norlit\n");
  ScriptedUI ui;
  SetUI(&ui);
  AskedDialogs dialogs;
  SetNull190WatchDialogs(&dialogs);
  {
    TDialer0190WatchSettings s;
    s.Load();
    s.Activated = true;
    s.Action = 0;
    s.FriendlyNumbers = "";
    // Both numbers used below start with 0221, so the suspicious-number question cannot arise and
    // only a new entry could cause a dialog.
    s.BadNumbers = "0190";
    s.Save();
  }
  std::vector<std::string> calls;
  TDialCtrl_WatchCallbacks cb;
  cb.SetDefaultEntry = [&](const std::string& n) { calls.push_back("SetDefault:" + n); };
  cb.DeletePhoneBookEntry = [&](const std::string& n) { calls.push_back("DeleteEntry:" + n); };
  cb.DisconnectConnection = [&](int32_t id, bool) {
    calls.push_back("Disconnect:" + std::to_string(id));
  };
  auto watch = MakeNull190Watch(cb);

  const std::string own = cDialDef_NorlitEntryName();
  TPhoneBookEntryList first;
  first.Add("Fremd", "0221 1");
  watch->SetPhoneBookState(first, "");
  watch->CheckPhoneBook();  // makes the snapshot, without the program's entry
  ASSERT_TRUE(std::filesystem::exists(dir + "ComparisonPBK.lst"));
  TPhoneBookEntryList second = first;
  second.Add(own, "0221 2");
  // The entry is now in the book but not in the file, the state in which another name would bring
  // up the question whether to keep it.
  watch->SetPhoneBookState(second, "");
  watch->CheckPhoneBook();
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_TRUE(calls.empty());
  // It is in the snapshot from now on, like every entry kept.
  EXPECT_TRUE(TComparisonPhoneBook(TPhoneBookEntryList{}, "").Contains(own));

  // Both objects are locals, so the registered pointers to them are cleared before they go out of
  // scope.
  SetNull190WatchDialogs(nullptr);
  SetUI(nullptr);
}

}  // namespace
