// Legacy tag text (ID3v1 trailers, ID3v2 frames of encoding 0, the demuxer's dictionary) read on
// every road by one reader, over a corpus of Chinese titles in GBK and European titles in
// Latin-1 and Windows-1252, under an English and a Chinese locale; and the locale's own code page
// under Russian, Polish, Czech and Greek locales.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/icu/CodePage.h"
#include "lib/icu/LegacyText.h"
#include "lib/text/Utf.h"
#include "media/FFmpegAudioDecoder.h"
#include "media/TrackTags.h"
#include "metadata/Id3Frames.h"
#include "metadata/Id3v2Tag.h"
#include "metadata/TagTextRepair.h"
#include "support/AudioFixtures.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace legacy_tag_text_test {

namespace {

using namespace tagtest;
namespace fs = std::filesystem;

// Sets the ANSI code page a locale gives for the scope.
struct Locale {
  explicit Locale(const char* name) {
    zicu::SetAnsiCodePage(zicu::DefaultAnsiCodePageForLocale(name));
  }
  ~Locale() { zicu::SetAnsiCodePage(0); }
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;
};

struct Row {
  std::u16string text;
  // A reading that is still wrong, with its reason: the locales and forms it misses.
  const char* miss = nullptr;
};

// The forms a row is read in.
enum Form { kAlone, kBesideSibling, kFramesOfEncoding0, kWrittenTrailer };
constexpr const char* kFormNames[] = {"trailer alone", "trailer beside a sibling",
                                      "ID3v2 encoding 0", "the program's own trailer"};

const Row kChinese[] = {
    {u"七里香"},
    {u"晴天"},
    {u"安静"},
    {u"北京北京"},
    {u"王菲"},
    {u"传奇"},
    {u"周杰伦"},
    {u"稻香"},
    {u"青花瓷"},
    {u"东风破"},
    {u"简单爱"},
    {u"夜曲"},
    {u"告白气球"},
    {u"菊花台"},
    {u"发如雪"},
    {u"千里之外"},
    {u"双截棍"},
    {u"听妈妈的话"},
    {u"说好的幸福呢"},
    {u"红豆"},
    {u"容易受伤的女人"},
    {u"匆匆那年"},
    {u"流年"},
    {u"因为爱情"},
    {u"后来"},
    {u"十年"},
    {u"富士山下"},
    {u"浮夸"},
    {u"好久不见"},
    {u"爱情转移"},
    {u"陈奕迅"},
    {u"孙燕姿"},
    {u"遇见"},
    {u"天黑黑"},
    {u"绿光"},
    {u"林俊杰"},
    {u"江南"},
    {u"小酒窝"},
    {u"邓丽君"},
    {u"甜蜜蜜"},
    {u"月亮代表我的心"},
    {u"小城故事"},
    {u"张学友"},
    {u"吻别"},
    {u"刘德华"},
    {u"忘情水"},
    {u"冰雨"},
    {u"朋友"},
    {u"光辉岁月"},
    {u"海阔天空"},
    {u"真的爱你"},
    {u"五月天"},
    {u"倔强"},
    {u"温柔"},
    {u"突然好想你"},
    {u"蔡依林"},
    {u"日不落"},
    {u"王力宏"},
    {u"唯一"},
    {u"大城小爱"},
    {u"张惠妹"},
    {u"听海"},
    {u"李宗盛"},
    {u"山丘"},
    {u"那英"},
    {u"征服"},
    {u"梁静茹"},
    {u"勇气"},
    {u"宁夏"},
    {u"许巍"},
    {u"蓝莲花"},
    {u"朴树"},
    {u"平凡之路"},
    {u"赵雷"},
    {u"成都"},
    {u"李健"},
    {u"贝加尔湖畔"},
    {u"毛不易"},
    {u"消愁"},
    {u"中国"},
    {u"中文"},
    {u"你好"},
    {u"我爱你"},
    {u"春天"},
    {u"故乡"},
    {u"童年"},
    {u"同桌的你"},
    {u"老男孩"},
    {u"青春"},
    {u"梦想"},
    {u"世界"},
    {u"音乐"},
    {u"K歌之王"},
    {u"中国Style"},
    {u"Live版"},
    {u"DJ舞曲"},
    {u"雨",
     "one character alone (the program's own trailer too) reads as the two accented "
     "letters \"Óê\" under an English locale: beside a plain sibling, or under a Chinese "
     "locale, it reads right"},
};

const Row kEuropean[] = {
    // The last round's table.
    {u"Café"},
    {u"Cafés"},
    {u"Müller"},
    {u"MAGAZÍN"},
    {u"Canção"},
    {u"ÉDITH PIAF"},
    {u"ÜBER"},
    {u"ÇA PLANE POUR MOI"},
    {u"ÖKONOMIE ÅRHUS ÍSLAND"},
    {u"L'ÉTÉ INDIEN"},
    {u"ØRESUND ÆON"},
    {u"STRAßE"},
    {u"GRÖßE"},
    {u"PÄÄKAUPUNKI"},
    {u"McÉlan"},
    {u"écoute"},
    {u"Þór"},
    {u"Þóra"},
    {u"ÞÓRA"},
    {u"Óðinn"},
    {u"ÓÐINN"},
    {u"ÄÄNI"},
    {u"Aÿ Champagne"},
    {u"Don’t Stop"},
    {u"Œuvre"},
    {u"Ærø – Live"},
    {u"Über"},
    {u"Édith Piaf"},
    {u"Ça plane pour moi"},
    {u"Ökonomie"},
    {u"Århus"},
    {u"Ísland"},
    {u"L'Été indien"},
    {u"Éléphant"},
    {u"Über alles"},
    {u"MÜLLER"},
    {u"Straße"},
    {u"Þú ert",
     "accented words standing apart read as one Chinese character as well: alone "
     "under a Chinese locale they read as GBK; beside a plain sibling, right"},
    {u"Éé", "as \"Þú ert\""},
    // Finnish and Estonian words ending in two accented letters.
    {u"Hyvää"},
    {u"Sää"},
    {u"Pää"},
    {u"Jää"},
    {u"Hyvää yötä"},
    {u"Kõõ"},
    {u"HYVÄÄ"},
    {u"Tyttö"},
    {u"Öölaul"},
    {u"Jõgi"},
    // French with œ and curly quotes.
    {u"créé"},
    {u"Cœur de pirate"},
    {u"Sœur"},
    {u"L’été"},
    {u"“Bonjour”"},
    {u"« Ça »"},
    {u"Noël"},
    {u"Hélène"},
    {u"Garçon"},
    {u"naïve"},
    // All capitals.
    {u"CAFÉ"},
    {u"SEÑOR"},
    {u"NOËL"},
    {u"ÇA VA"},
    {u"CŒUR"},
    {u"GÖTEBORG"},
    {u"ÅLAND"},
    {u"FRÈRE JACQUES"},
    // Other European words.
    {u"Señor"},
    {u"Niño"},
    {u"Corazón"},
    {u"¿Qué pasa?"},
    {u"Mañana"},
    {u"Schön"},
    {u"Mädchen"},
    {u"Grüße"},
    {u"Fußball"},
    {u"Tränen"},
    {u"Coração"},
    {u"Não"},
    {u"Smörgåsbord"},
    {u"Björk"},
    {u"Sigur Rós"},
    {u"Blåbær"},
    {u"Mötley Crüe"},
    {u"Perché"},
    {u"Città"},
    {u"Caffè"},
};

// The bytes an old tagger wrote: GBK for Chinese, Windows-1252 for European text.
std::string Encoded(std::u16string_view text, int page) {
  std::string bytes;
  EXPECT_TRUE(zicu::EncodeStrict(page, text, bytes)) << WideToUtf8(text);
  return bytes;
}

// A trailer with the title and an artist (empty for none).
std::string Trailer(const std::string& title, const std::string& artist) {
  std::string t(128, '\0');
  t.replace(0, 3, "TAG");
  t.replace(3, title.size(), title);
  t.replace(33, artist.size(), artist);
  t[127] = static_cast<char>(255);
  return t;
}

std::string Latin1AsUtf8(const std::string& bytes) {
  std::u16string wide;
  for (unsigned char c : bytes) wide.push_back(static_cast<char16_t>(c));
  return WideToUtf8(wide);
}

// The title as the demuxer's dictionary gives it (ID3 legacy bytes read as ISO-8859-1) after the
// tag's texts are read together.
std::u16string DictionaryTitle(const std::string& title, const std::string& artist) {
  const std::string t = Latin1AsUtf8(title), a = Latin1AsUtf8(artist);
  const std::vector<const char*> values = {t.c_str(), a.c_str()};
  return Utf8ToWide(RepairUtf8TagText(t.c_str(), TagTextContextOf(values, true)));
}

// The title as the library and the now-playing texts keep it after their repair.
std::u16string RepairedTitle(const std::u16string& title) {
  TrackTags tags;
  AssignSharedText(tags.title, std::u16string(title));
  tags.RepairMojibake();
  return std::u16string(SharedTextView(tags.title));
}

struct Reader {
  ztest::TempDir dir;
  int n = 0;
  // The ID3v2 title read from a tag of encoding-0 frames.
  std::u16string FramesTitle(const std::string& title, const std::string& artist) {
    std::string frames = Frame("TIT2", Latin1Text(title));
    if (!artist.empty()) frames += Frame("TPE1", Latin1Text(artist));
    const fs::path path = dir / ("v2-" + std::to_string(n++) + ".mp3");
    ztest::WriteFile(path, Id3Tag(frames) + Mp3Audio(2));
    Id3v2Tag t;
    EXPECT_TRUE(t.Load(W(path), false)) << t.error;
    return t.id3v2.title;
  }
};

std::u16string TrailerTitle(const std::string& title, const std::string& artist) {
  Id3TagFields f;
  ParseId3v1(Trailer(title, artist), f);
  return f.title;
}

// Reads one row in every form and on every road; each reading must give the text unless the
// row is a known miss, whose misses are counted instead.
void ReadRow(Reader& reader, const Row& row, int page, const std::u16string& sibling, int& misses) {
  const std::string bytes = Encoded(row.text, page);
  const std::string siblingBytes = Encoded(sibling, page);
  std::u16string read[4];
  read[kAlone] = TrailerTitle(bytes, "");
  read[kBesideSibling] = TrailerTitle(bytes, siblingBytes);
  read[kFramesOfEncoding0] = reader.FramesTitle(bytes, siblingBytes);
  Id3TagFields written;
  written.title = row.text;
  Id3TagFields back;
  ParseId3v1(BuildId3v1(written), back);
  read[kWrittenTrailer] = back.title;
  // The demuxer's dictionary reads as the ID3 reader: alone and beside the sibling.
  EXPECT_EQ(WideToUtf8(DictionaryTitle(bytes, "")), WideToUtf8(read[kAlone]));
  EXPECT_EQ(WideToUtf8(DictionaryTitle(bytes, siblingBytes)), WideToUtf8(read[kBesideSibling]));
  for (int form = 0; form < 4; ++form) {
    // The library's and the now-playing repair leave what the reader read.
    EXPECT_EQ(WideToUtf8(RepairedTitle(read[form])), WideToUtf8(read[form]));
    if (read[form] == row.text) continue;
    if (row.miss) {
      ++misses;
      continue;
    }
    ADD_FAILURE() << WideToUtf8(row.text) << " (" << kFormNames[form] << ") reads "
                  << WideToUtf8(read[form]);
  }
}

}  // namespace

// Every Chinese title reads as Chinese and every European title as European, under an English
// and a Chinese locale, in a trailer alone, beside a sibling, in ID3v2 frames of encoding 0,
// through the demuxer's dictionary, and in the program's own trailer. The known misses are
// short texts that read both ways alone.
TEST(LegacyTagText, ChineseAndEuropeanTitlesReadAsWrittenOnEveryRoad) {
  static_assert(std::size(kChinese) >= 60 && std::size(kEuropean) >= 60);
  Reader reader;
  struct Expected {
    const char* locale;
    int chineseMisses, europeanMisses;
  };
  // 雨 alone and in the program's own trailer under the English locale; "Þú ert" and "Éé" alone
  // and in the program's own trailer under the Chinese locale.
  const Expected kLocales[] = {{"en_US.UTF-8", 2, 0}, {"zh_CN.UTF-8", 0, 4}};
  for (const Expected& e : kLocales) {
    SCOPED_TRACE(e.locale);
    Locale locale(e.locale);
    int chinese = 0, european = 0;
    for (const Row& row : kChinese) ReadRow(reader, row, zicu::kCodePageGbk, u"周杰伦", chinese);
    for (const Row& row : kEuropean)
      ReadRow(reader, row, zicu::kCodePageWestern, u"Édith Piaf", european);
    EXPECT_EQ(chinese, e.chineseMisses);
    EXPECT_EQ(european, e.europeanMisses);
  }
}

// Under a locale whose legacy code page is another, text that reads as that page's words reads
// through it, on every road; the program's own trailer writes and reads it back. European words
// stay European there.
TEST(LegacyTagText, TheLocalesOwnCodePageReadsItsWords) {
  struct Table {
    const char* locale;
    int page;
    std::vector<std::u16string> texts;
  };
  const Table kTables[] = {
      {"ru_RU.UTF-8",
       1251,
       {u"Привет мир", u"Кино", u"Группа крови", u"ЛЮБЭ", u"Звезда по имени Солнце", u"Кукушка",
        u"Песня", u"Ария", u"Земфира", u"Алла Пугачёва"}},
      {"pl_PL.UTF-8",
       1250,
       {u"Łódź", u"Zażółć gęślą jaźń", u"Kraków", u"Gdańsk", u"Wrocław", u"Dżem", u"Perfect",
        u"Czesław Niemen", u"Jolka, Jolka pamiętasz", u"Sen o Warszawie"}},
      {"cs_CZ.UTF-8",
       1250,
       {u"Příliš žluťoučký kůň", u"Karel Gott", u"Lucie Bílá", u"Čechomor", u"Řeka", u"Dívka",
        u"Škoda lásky", u"Slunce, seno"}},
      {"el_GR.UTF-8",
       1253,
       {u"Γειά σου", u"Καλημέρα", u"Μίκης Θεοδωράκης", u"Ζορμπάς", u"Συννεφιασμένη Κυριακή",
        u"ΕΛΛΑΔΑ", u"Αγάπη"}},
      {"ja_JP.UTF-8", 932, {u"さくら", u"ありがとう", u"東京ラブストーリー", u"ハナミズキ"}},
      {"ko_KR.UTF-8", 949, {u"사랑해요", u"아리랑", u"강남스타일"}},
  };
  // European words read as European under each of these locales: the page would glue a letter of
  // another script to a Latin word.
  const std::u16string kEuropeanThere[] = {u"Café",       u"Über alles", u"Hyvää",
                                           u"Don’t Stop", u"Björk",      u"Sigur Rós"};
  Reader reader;
  for (const Table& t : kTables) {
    SCOPED_TRACE(t.locale);
    Locale locale(t.locale);
    EXPECT_EQ(zicu::AnsiCodePage(), t.page);
    for (const std::u16string& text : t.texts) {
      SCOPED_TRACE(WideToUtf8(text));
      const std::string bytes = Encoded(text, t.page);
      const std::string sibling = Encoded(t.texts.front(), t.page);
      EXPECT_EQ(WideToUtf8(TrailerTitle(bytes, "")), WideToUtf8(text));
      EXPECT_EQ(WideToUtf8(TrailerTitle(bytes, sibling)), WideToUtf8(text));
      EXPECT_EQ(WideToUtf8(reader.FramesTitle(bytes, sibling)), WideToUtf8(text));
      EXPECT_EQ(WideToUtf8(DictionaryTitle(bytes, sibling)), WideToUtf8(text));
      EXPECT_EQ(WideToUtf8(RepairedTitle(text)), WideToUtf8(text));
      Id3TagFields written;
      written.title = text;
      Id3TagFields back;
      ParseId3v1(BuildId3v1(written), back);
      EXPECT_EQ(WideToUtf8(back.title), WideToUtf8(text));
    }
    for (const std::u16string& text : kEuropeanThere) {
      const std::string bytes = Encoded(text, zicu::kCodePageWestern);
      EXPECT_EQ(WideToUtf8(TrailerTitle(bytes, "")), WideToUtf8(text));
      EXPECT_EQ(WideToUtf8(DictionaryTitle(bytes, "")), WideToUtf8(text));
    }
  }
}

// The demuxer's own road: an MP3 whose ID3v1 trailer or encoding-0 frames hold GBK or European
// bytes shows in the decoder's tags the title the ID3 reader reads.
TEST(LegacyTagText, TheDecodersTitleIsTheId3ReadersTitle) {
  const fs::path real = ztest::FixturePath(ztest::AudioFixture::Mp3);
  ASSERT_FALSE(real.empty()) << ztest::FixtureError();
  std::string audio = ztest::ReadFile(real);
  if (audio.size() > 10 && audio.compare(0, 3, "ID3") == 0)
    audio.erase(0, 10 + ReadSyncsafe(audio.data() + 6));
  if (audio.size() > 128 && audio.compare(audio.size() - 128, 3, "TAG") == 0)
    audio.resize(audio.size() - 128);
  struct Case {
    std::u16string title, artist;
    int page;
  };
  const Case kCases[] = {
      {u"七里香", u"周杰伦", zicu::kCodePageGbk},
      {u"安静", u"", zicu::kCodePageGbk},
      {u"王菲", u"传奇", zicu::kCodePageGbk},
      {u"Hyvää", u"", zicu::kCodePageWestern},
      {u"Cœur de pirate", u"Édith Piaf", zicu::kCodePageWestern},
  };
  ztest::TempDir dir;
  int n = 0;
  for (const char* name : {"en_US.UTF-8", "zh_CN.UTF-8"}) {
    Locale locale(name);
    for (const Case& c : kCases) {
      const std::string title = Encoded(c.title, c.page), artist = Encoded(c.artist, c.page);
      std::string frames = Frame("TIT2", Latin1Text(title));
      if (!artist.empty()) frames += Frame("TPE1", Latin1Text(artist));
      for (const std::string& file : {audio + Trailer(title, artist), Id3Tag(frames) + audio}) {
        SCOPED_TRACE(std::string(name) + " " + WideToUtf8(c.title) +
                     (file[0] == 'I' ? " v2" : " v1"));
        const fs::path path = dir / ("f" + std::to_string(n++) + ".mp3");
        ztest::WriteFile(path, file);
        Id3v2Tag tag;
        ASSERT_TRUE(tag.Load(W(path), false)) << tag.error;
        const std::u16string& read = file[0] == 'I' ? tag.id3v2.title : tag.id3v1.title;
        EXPECT_EQ(WideToUtf8(read), WideToUtf8(c.title));
        FFmpegAudioDecoder d;
        ASSERT_TRUE(d.Open(W(path))) << d.LastError();
        std::string shown;
        for (const auto& t : d.GetTrackInfo().tags)
          if (t.key == "title") shown = t.value;
        EXPECT_EQ(shown, WideToUtf8(c.title));
      }
    }
  }
}

}  // namespace legacy_tag_text_test
