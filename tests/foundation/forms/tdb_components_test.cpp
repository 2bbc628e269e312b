#include "foundation/forms/tdb_components.h"

#include <gtest/gtest.h>

#include "foundation/forms/qt_test_app.h"
#include "foundation/text_db_client.h"

namespace {

QString Db(int dir, int text) { return QString::fromStdString(GetDBText(dir, text)); }

TEST(TextIndex, SettersAndAssignAlwaysNotify) {
  TTextIndex a;
  EXPECT_EQ(a.TextID(), -1);
  EXPECT_EQ(a.DirID(), -1);
  int changes = 0;
  a.OnChange = [&](TTextIndex* sender) {
    EXPECT_EQ(sender, &a);
    ++changes;
  };
  a.SetTextID(4);
  a.SetTextID(4);  // unchanged, still a notification
  a.SetDirID(90);
  EXPECT_EQ(changes, 3);
  TTextIndex b;
  b.SetTextID(7);
  b.SetDirID(83);
  a.Assign(b);
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(a.TextID(), 7);
  EXPECT_EQ(a.DirID(), 83);
  a.Change();
  EXPECT_EQ(changes, 5);
}

// The same binding rules for all five controls.
template <class T>
class TextBoundControl : public ::testing::Test {};
using Controls =
    ::testing::Types<TTDBLabel, TTDBButton, TTDBGroupBox, TTDBCheckBox, TTDBRadioButton>;
TYPED_TEST_SUITE(TextBoundControl, Controls);

TYPED_TEST(TextBoundControl, CaptionAndHintFollowTheirPairs) {
  TypeParam c(QStringLiteral("Entwurf"));
  EXPECT_EQ(c.Caption(), "Entwurf");
  EXPECT_EQ(c.CaptionIds().TextID(), -1);

  // As a form is read: the directory alone keeps the designed caption.
  c.CaptionIds().SetDirID(90);
  EXPECT_EQ(c.Caption(), "Entwurf");
  c.CaptionIds().SetTextID(4);
  EXPECT_EQ(c.Caption(), "Bitte Passwort eingeben!");

  // Text 0 is a binding like any other.
  c.CaptionIds().SetTextID(0);
  EXPECT_EQ(c.Caption(), "Ok");

  // A negative number leaves the caption as it is, also one set by code.
  c.SetCaption(QStringLiteral("per Code"));
  c.CaptionIds().SetTextID(-1);
  EXPECT_EQ(c.Caption(), "per Code");

  // An index without an entry shows an empty caption.
  c.CaptionIds().SetTextID(2);
  c.CaptionIds().SetDirID(66);
  EXPECT_EQ(c.Caption(), "");

  // The hint is bound apart from the caption.
  EXPECT_EQ(c.Hint(), "");
  c.HintIds().SetTextID(2);
  EXPECT_EQ(c.Hint(), "");
  c.HintIds().SetDirID(64);
  EXPECT_EQ(c.Hint(), Db(64, 2));
  EXPECT_EQ(c.Caption(), "");

  // Assign fetches at once.
  TTextIndex ids;
  ids.SetTextID(3);
  ids.SetDirID(78);
  c.CaptionIds().Assign(ids);
  EXPECT_EQ(c.Caption(), "Umwahl erforderlich!");
}

TEST(TDBLabel, UppercaseCaptionKeepsUmlautsAndSharpS) {
  TTDBLabel l(QStringLiteral("Entwurf"));
  l.SetCaptionUppercase(true);
  EXPECT_EQ(l.text(), "Entwurf");  // not bound: nothing to apply
  l.CaptionIds().SetTextID(0);
  l.CaptionIds().SetDirID(87);
  EXPECT_EQ(l.text(), "HERZLICH WILLKOMMEN ZUR ANMELDUNG");
  l.CaptionIds().SetTextID(227);
  l.CaptionIds().SetDirID(91);
  EXPECT_TRUE(l.text().startsWith("UM DIESE FUNKTION AUFRUFEN ZU KÖNNEN, MUß EIN STANDORT"))
      << l.text().toStdString();
  l.HintIds().SetDirID(91);
  l.HintIds().SetTextID(157);
  EXPECT_EQ(l.toolTip(), "&BROWSER STARTSEITE");
}

TEST(TDBLabel, SwitchingUppercaseReappliesTheCaptionOnly) {
  TTDBLabel l;
  l.CaptionIds().SetDirID(91);
  l.CaptionIds().SetTextID(157);
  l.HintIds().SetDirID(91);
  l.HintIds().SetTextID(156);
  l.SetCaptionUppercase(true);
  EXPECT_EQ(l.text(), "&BROWSER STARTSEITE");
  EXPECT_EQ(l.toolTip(), "&Automatisch Browser starten");
  l.SetCaptionUppercase(false);
  EXPECT_EQ(l.text(), "&Browser Startseite");
}

TEST(TDBLabel, UpperCaseMapsCharacterByCharacter) {
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("äöü ÄÖÜ"), QStringLiteral("ÄÖÜ ÄÖÜ")},
      {QStringLiteral("Straße"), QStringLiteral("STRAßE")},
      {QStringLiteral("&Passwort: é ÿ œ"), QStringLiteral("&PASSWORT: É Ÿ Œ")},
      {QStringLiteral("0190 - 1,5 €"), QStringLiteral("0190 - 1,5 €")},
      {QString(), QString()},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TDBUpperCase(in), out) << in.toStdString();
}

}  // namespace
