/*
 * Checks the logic behind the mail settings page without a window: loading from a message handler,
 * editing, saving back, and the rules for which controls are enabled. The fixture first puts
 * settings and three accounts into the registry and then creates the handler. The page copies the
 * handler's values, edits stay on that copy, and saving carries them to the handler and the
 * registry together. The free functions for intervals, sounds and buttons are tested with tables
 * of inputs.
 */
#include "mail/mail_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "foundation/reg_hdl.h"
#include "mail/server_message_handler.h"
#include "platform/messages/messages.h"
#include "platform/shell/shell.h"
#include "support/test_env.h"

using namespace kalvar::test;

namespace {

std::unique_ptr<TMailServerAccount> Account(const std::string& title, bool active) {
  auto a = std::make_unique<TMailServerAccount>();
  a->Title = title;
  a->Active = active;
  a->Host = title + ".example.org";
  a->UserName = title;
  return a;
}

// Reads the registry into a fresh list, so it shows what is stored and not what a page or handler
// holds. "anna+" is an active account, "bert-" an inactive one.
std::vector<std::string> StoredTitles() {
  TMailServerAccountList list;
  list.LoadFromRegistry(MailAccountsRegPath());
  std::vector<std::string> titles;
  for (int i = 0; i < list.Count(); ++i)
    titles.push_back(list.Get(i)->Title + (list.Get(i)->Active ? "+" : "-"));
  return titles;
}

class MailConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    TMailHandlerSettings s;
    s.Active = false;
    s.Interval = 900;  // not one of the choices
    s.AllowDial = true;
    s.PlaySound = true;
    s.SoundFile = "/x/ding.wav";
    s.ShowWindow = false;
    s.HideWindow = true;
    s.Fadeout = false;
    SaveMailHandlerSettings(s);
    TMailServerAccountList list;
    list.Add(Account("anna", true));
    list.Add(Account("bert", false));
    list.Add(Account("carl", true));
    list.SaveToRegistry(MailAccountsRegPath());
    handler_ = std::make_unique<TServerMessageHandler>(0, nullptr);
  }
  void TearDown() override { ResetWindowsVersion(); }

  std::unique_ptr<TServerMessageHandler> handler_;
};

TEST(MailConfigIntervals, StoredSecondsPickTheLineAndLinesGiveSeconds) {
  const auto& iv = MailCheckIntervals();
  ASSERT_EQ(iv.size(), 9u);
  EXPECT_EQ(iv.front(), (std::pair<std::string, int32_t>{"2 min", 120}));
  EXPECT_EQ(iv[6], (std::pair<std::string, int32_t>{"45 min", 2700}));
  EXPECT_EQ(iv.back(), (std::pair<std::string, int32_t>{"2 h", 7200}));
  const std::pair<int32_t, int> lines[] = {{120, 0}, {600, 3}, {7200, 8},
                                           {900, 8}, {0, 8},   {-120, 8}};
  for (const auto& [seconds, line] : lines)
    EXPECT_EQ(MailCheckIntervalIndex(seconds), line) << seconds;
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(MailCheckIntervalSeconds(i), iv[static_cast<size_t>(i)].second);
  EXPECT_EQ(MailCheckIntervalSeconds(-1), 600);
  EXPECT_EQ(MailCheckIntervalSeconds(9), 600);
}

TEST_F(MailConfigTest, LoadCopiesAndSaveWritesBackInLineOrder) {
  // A value changed behind the handler's back is read again.
  TMailHandlerSettings s;
  LoadMailHandlerSettings(s);
  s.SoundFile = "/y/neu.wav";
  SaveMailHandlerSettings(s);

  TMailConfig page;
  page.LoadFromHandler(*handler_);
  EXPECT_EQ(page.IntervalIndex, 8);
  EXPECT_FALSE(page.Active);
  EXPECT_TRUE(page.PlaySound);
  EXPECT_EQ(page.SoundFile, "/y/neu.wav");
  EXPECT_FALSE(page.ShowWindow);
  EXPECT_TRUE(page.HideWindow);
  EXPECT_FALSE(page.Fadeout);
  ASSERT_EQ(page.Count(), 3);
  EXPECT_EQ(page.Get(1)->Title, "bert");
  EXPECT_NE(page.Get(0), handler_->Accounts.Get(0));

  // Whatever the page's copy carries goes along to the handler.
  page.Get(2)->AskedPassword = "getippt";

  // Edits stay on the page until it is saved.
  page.Delete(0);
  page.Get(0)->Active = true;
  page.Add(Account("dora", false));
  EXPECT_EQ(page.MoveUp(2), 1);
  EXPECT_EQ(handler_->Accounts.Count(), 3);
  EXPECT_EQ(handler_->Accounts.Get(0)->Title, "anna");
  EXPECT_EQ(StoredTitles(), (std::vector<std::string>{"anna+", "bert-", "carl+"}));

  page.IntervalIndex = 1;
  page.Active = true;
  page.ShowWindow = true;
  page.SaveToHandler(*handler_);
  EXPECT_EQ(handler_->Interval, 240);
  EXPECT_EQ(StoredTitles(), (std::vector<std::string>{"bert+", "dora-", "carl+"}));
  ASSERT_EQ(handler_->Accounts.Count(), 3);
  EXPECT_EQ(handler_->Accounts.Get(2)->AskedPassword, "getippt");
  // The handler owns copies, not the page's objects.
  EXPECT_NE(handler_->Accounts.Get(0), page.Get(0));
  TMailHandlerSettings stored;
  LoadMailHandlerSettings(stored);
  EXPECT_EQ(stored.Interval, 240);
  EXPECT_TRUE(stored.Active);
  // SetUp stored AllowDial as true, so saving the page is what sets it to false.
  EXPECT_FALSE(stored.AllowDial);
  EXPECT_TRUE(stored.PlaySound);
  EXPECT_EQ(stored.SoundFile, "/y/neu.wav");
  EXPECT_TRUE(stored.ShowWindow);
  EXPECT_FALSE(stored.Fadeout);
}

TEST_F(MailConfigTest, AnIntervalOffTheListIsStoredAsTwoHoursAndNoLineAsTenMinutes) {
  TMailConfig page;
  page.LoadFromHandler(*handler_);
  page.SaveToHandler(*handler_);
  TMailHandlerSettings stored;
  LoadMailHandlerSettings(stored);
  EXPECT_EQ(stored.Interval, 7200);
  EXPECT_FALSE(stored.AllowDial);
  page.IntervalIndex = -1;
  page.SaveToHandler(*handler_);
  LoadMailHandlerSettings(stored);
  EXPECT_EQ(stored.Interval, 600);
}

TEST(MailConfigLines, MovesStopAtTheEdges) {
  TMailConfig page;
  for (const char* t : {"a", "b", "c"}) page.Add(Account(t, true));
  auto order = [&] {
    std::string s;
    for (int i = 0; i < page.Count(); ++i) s += page.Get(i)->Title;
    return s;
  };
  EXPECT_EQ(page.MoveUp(0), 0);
  EXPECT_EQ(page.MoveDown(2), 2);
  // A move that is not possible, at an edge or without a valid line, returns the line it was given
  // and leaves the order alone.
  EXPECT_EQ(page.MoveUp(-1), -1);
  EXPECT_EQ(page.MoveDown(-1), -1);
  EXPECT_EQ(order(), "abc");
  EXPECT_EQ(page.MoveDown(0), 1);
  EXPECT_EQ(order(), "bac");
  EXPECT_EQ(page.MoveDown(1), 2);
  EXPECT_EQ(order(), "bca");
  page.Delete(5);
  page.Delete(-1);
  page.Delete(1);
  EXPECT_EQ(order(), "ba");
}

TEST(MailConfigSounds, OnlyTheWaveFilesDirectlyInTheMediaFolder) {
  EXPECT_TRUE(MailSoundFiles().empty());  // no "MediaPath"
  const std::string media = MakeTempDir("media");
  ASSERT_EQ(
      RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MediaPath",
                     media + "/nix"),
      true);
  EXPECT_TRUE(MailSoundFiles().empty());  // a folder that does not exist
  WriteFile(media + "/ding.wav", "RIFF");
  WriteFile(media + "/CHIMES.WAV", "RIFF");
  WriteFile(media + "/liesmich.txt", "");
  // A folder whose name ends in .wav: neither it nor the file inside it may be listed.
  std::filesystem::create_directories(media + "/tiefer.wav");
  WriteFile(media + "/tiefer.wav/tada.wav", "RIFF");
  RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MediaPath",
                 media);
  std::vector<std::string> files = MailSoundFiles();
  // The order of a folder listing is not fixed, so the result is sorted. Upper case sorts before
  // lower case, which puts CHIMES.WAV first.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{media + "/CHIMES.WAV", media + "/ding.wav"}));
}

TEST(MailConfigEnabling, FadeOutNeedsLayeredWindows) {
  struct Case {
    WindowsVersion v;
    bool available;
  };
  // The first flag marks the NT line. ME is 4.90 without it and has no fade-out; 2000 is 5.0 with
  // it and is the first that does.
  const Case cases[] = {{{false, 4, 0, 950}, false},    // 95
                        {{false, 4, 10, 1998}, false},  // 98
                        {{false, 4, 90, 3000}, false},  // ME
                        {{true, 4, 0, 1381}, false},    // NT 4
                        {{true, 5, 0, 2195}, true},     // 2000
                        {{true, 5, 1, 2600}, true},     // XP
                        {{true, 5, 2, 3790}, true}};    // Server 2003
  for (const Case& c : cases) {
    SetWindowsVersion(c.v);
    EXPECT_EQ(MailFadeOutEnabled(true), c.available) << c.v.major << "." << c.v.minor;
    EXPECT_FALSE(MailFadeOutEnabled(false));
  }
  // A plain TEST has no fixture TearDown, so the version must be reset here.
  ResetWindowsVersion();
}

TEST(MailConfigEnabling, SoundAndAccountControls) {
  const std::string dir = MakeTempDir("snd");
  const std::string wav = WriteFile(dir + "/ding.wav", "RIFF");
  struct Case {
    bool play;
    std::string file;
    bool fileAndBrowse, playButton;
  };
  // The play button needs a regular file that exists, while the file field and its browse button
  // follow the play flag alone.
  const Case cases[] = {{true, wav, true, true},
                        {false, wav, false, false},
                        {true, dir + "/fehlt.wav", true, false},
                        {true, dir, true, false},
                        {true, "", true, false}};
  for (const Case& c : cases) {
    TMailSoundControls s = MailSoundControls(c.play, c.file);
    EXPECT_EQ(s.FileAndBrowse, c.fileAndBrowse) << c.file;
    EXPECT_EQ(s.Play, c.playButton) << c.file;
  }
  struct Buttons {
    int selected, count;
    bool editDelete, upDown;
  };
  // Moving needs a second account, so 0 of 1 can be edited but not moved. 3 of 3 is past the end
  // and disables both. 2 of 3 keeps UpDown on although it is the last line.
  const Buttons buttons[] = {{-1, 0, false, false}, {-1, 3, false, false}, {0, 1, true, false},
                             {0, 2, true, true},    {2, 3, true, true},    {3, 3, false, false}};
  for (const Buttons& b : buttons) {
    TMailAccountButtons r = MailAccountButtons(b.selected, b.count);
    EXPECT_EQ(r.EditDelete, b.editDelete) << b.selected << "/" << b.count;
    EXPECT_EQ(r.UpDown, b.upDown) << b.selected << "/" << b.count;
  }
}

}  // namespace
