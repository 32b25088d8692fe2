// The skin author's console tool prints what the skin engine read, decodes pictures and DDS
// files, and fails with the package's or the reader's error text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/Bc7Dds.h"
#include "platform/image/ImageDecoder.h"
#include "support/ConsoleRun.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace skin_tool_test {

namespace {

namespace fs = std::filesystem;

// Most tests assert that this path exists before anything else, so a tool that was not built shows
// up as one clear message and not as a string of failed commands.
fs::path ToolPath() { return ztest::ConsoleProgram("zelvo-skin"); }

// Runs the tool in English; returns the exit code and the combined output.
int RunTool(const std::string& args, std::string& out, const char* env = "") {
  // The shell applies the assignments in front of the program to this one command only. LC_ALL
  // comes first because the expected texts are English. args goes in unquoted, so a caller must
  // quote its own paths and may also add a redirection, as the help test does.
  return ztest::RunCommand(
      "LC_ALL=en_US.UTF-8 " + std::string(env) + " " + ztest::Quoted(ToolPath()) + " " + args, out);
}

// Lists two roles, while main.thumb is named only as a part of main.seek. The tests rely on that
// difference: check counts 2 roles, but the loaded tree holds 3 visuals.
constexpr char kManifest[] =
    "{ \"format\": \"zelvo-skin/1\", \"id\": \"demo\", \"roles\": [\n"
    "  { \"id\": \"main.window\", \"kind\": \"window\", \"action\": null },\n"
    "  { \"id\": \"main.seek\", \"kind\": \"hslider\", \"action\": \"seek\",\n"
    "    \"parts\": { \"thumb\": \"main.thumb\" } } ] }";
// One rule with two selectors, so its 2 declarations count once for the normal state and once for
// hover. The capital in --Accent is there because the tool has to print the name in lower case.
// The lengths carry no unit and are still read as 2x3.
constexpr char kSheet[] =
    ":root { --Accent: #f80 }\n"
    "@font-face { font-family: Demo; src: url(fonts/demo.ttf) }\n"
    "[data-role=\"main.seek\"], [data-role=\"main.seek\"]:hover { width: 2; height: 3 }\n";

// Runs check on the same skin as a folder and as an archive, then on inputs that must fail,
// comparing exit code and text each time.
TEST(SkinToolTest, CheckPrintsWhatWasReadFromFoldersAndZips) {
  ASSERT_TRUE(fs::exists(ToolPath())) << "no tool at " << ToolPath();
  ztest::TempDir dir;
  ztest::WriteFile(dir / "Demo" / "skin.json", kManifest);
  ztest::WriteFile(dir / "Demo" / "theme.css", kSheet);
  // The archive holds the same bytes under a top folder Demo, so the reader has to find the skin
  // below the root of the zip.
  ASSERT_TRUE(ztest::WriteZipFixture((dir / "demo.zip").string(),
                                     {{"Demo/skin.json", kManifest}, {"Demo/theme.css", kSheet}}));
  // Both forms of the skin must yield the same lines, which is why one list of expectations serves
  // the two.
  for (const std::string& skin : {(dir / "Demo").string(), (dir / "demo.zip").string()}) {
    std::string out;
    EXPECT_EQ(RunTool("check \"" + skin + "\"", out), 0) << out;
    for (const char* line : {"  id: demo\n", "roles: 2\n",
                             "  main.seek kind=hslider action=seek parts: thumb=main.thumb\n",
                             "  main.seek: normal 1 (2 declarations), hover 1 (2 declarations)\n",
                             "  --accent: #f80\n", "  Demo url=fonts/demo.ttf\n"}) {
      // Each line is searched for on its own, so its presence is checked but not its place in the
      // output. The leading spaces and the newline in the expected text pin the start of an
      // indented line and its end.
      EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
  }

  // One command that must fail: its arguments, the exit code and a piece of the message.
  struct Case {
    std::string args;
    int code;
    const char* text;
  };
  ztest::WriteFile(dir / "NoCss" / "skin.json", kManifest);
  ztest::WriteFile(dir / "Garbage" / "skin.json", kManifest);
  // Valid manifest, useless stylesheet: #main.window is an id selector and not a data-role one, so
  // no rule is left and the error has to give the first reason with its line.
  ztest::WriteFile(dir / "Garbage" / "theme.css", "#main.window { --corner-radius: ;;; {{{");
  // Exit code 1 stands for a skin that cannot be read, 2 for a command line that is wrong in
  // itself, such as check without a path or an unknown command.
  const Case failures[] = {
      {"check \"" + (dir / "NoCss").string() + "\"", 1,
       "The skin's stylesheet is missing: theme.css"},
      {"check \"" + (dir / "Garbage").string() + "\"", 1,
       "The stylesheet theme.css yields no rule (line 1: selector names no role: #main.window)"},
      {"check \"" + (dir / "gone.zip").string() + "\"", 1, "The skin archive does not exist."},
      {"check", 2, "usage"},
      {"nonsense", 2, "unknown command"}};
  for (const Case& c : failures) {
    std::string out;
    EXPECT_EQ(RunTool(c.args, out), c.code) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << c.args << "\n" << out;
  }
}

// help lists every command on stdout, and the reference beside the tool describes each one.
TEST(SkinToolTest, HelpListsTheCommandsTheReferenceDescribes) {
  ASSERT_TRUE(fs::exists(ToolPath())) << "no tool at " << ToolPath();
  std::string help;
  // Standard error is thrown away, so whatever is parsed below was written to standard output.
  // RunTool would otherwise return the two mixed.
  ASSERT_EQ(RunTool("help 2>/dev/null", help), 0) << help;
  // The reference is read from the source tree, so a new command without an entry there fails this
  // test.
  const std::string reference = ztest::ReadFile(ztest::SourceDirectory() / "docs" / "skin-tool.md");
  std::istringstream lines(help);
  size_t commands = 0;
  for (std::string line; std::getline(lines, line);) {
    // A command's usage line: two spaces, then its name.
    if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') continue;
    // find returns an index into the whole line, and taking off the 2 leading spaces turns it into
    // a length: in "  check <skin>" the next space is at 7, so 5 characters are taken. With no
    // space after the name, the length becomes huge and substr stops at the end of the line.
    const std::string name = line.substr(2, line.find(' ', 2) - 2);
    // Counts usage lines and not distinct names, so a command with two usage lines counts twice.
    ++commands;
    // The search text opens with the backtick of a code span and ends after the name, so a span
    // that goes on with arguments matches as well.
    EXPECT_NE(reference.find("`zelvo-skin " + name), std::string::npos) << name;
  }
  // Without this floor the test would pass on a help text whose layout changed so much that the
  // loop above recognised no line.
  EXPECT_GE(commands, 14u) << help;
}

// Binary mode keeps the bytes as given. The stream is a temporary that closes at the end of the
// statement, so the file is complete when the function returns. The parent folder must exist
// already.
void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads through a stream buffer iterator, which keeps whitespace and newlines. A file that cannot
// be opened gives an empty string and no error.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The largest (or the mean) channel difference between a PNG file and the expected premultiplied
// pixels.
double Difference(const fs::path& png, const std::vector<uint8_t>& want, bool mean = false) {
  const std::string bytes = Read(png);
  zimage::DecodedImage image;
  if (zimage::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image) !=
          zimage::ImageStatus::Ok ||
      image.bgra.size() != want.size()) {
    // Channels differ by 255 at most, so 999 fails every limit used here, for the worst value as
    // for the mean. Returning early also keeps the loop below from indexing past a picture of
    // another size.
    return 999;
  }
  int worst = 0;
  double sum = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    // The bytes are promoted to int before the subtraction, so a darker pixel gives a negative
    // number and does not wrap round.
    const int d = std::abs(image.bgra[i] - want[i]);
    worst = std::max(worst, d);
    sum += d;
  }
  // The two measures judge very differently: one channel off by 30 among the 1536 of a 24x16
  // picture gives a worst value of 30 but a mean of about 0.02.
  return mean ? sum / static_cast<double>(want.size()) : worst;
}

// Follows one picture from JPEG to PNG to DDS and back to PNG. Each command reads the file an
// earlier one wrote, so the runs are asserted and a failure ends the test there.
TEST(SkinToolTest, PicturesAndDdsFilesRoundTripByHand) {
  ASSERT_TRUE(fs::exists(ToolPath())) << "no tool at " << ToolPath();
  ztest::TempDir dir;
  const ztest::RgbaPicture photo = ztest::MakePhotograph(24, 16, 5);
  Write(dir / "photo.png", ztest::EncodeJpeg(photo, ztest::JpegVariant::Rgb));  // a JPEG named .png
  std::string out;
  ASSERT_EQ(RunTool("image \"" + (dir / "photo.png").string() + "\" \"" +
                        (dir / "copy.png").string() + "\"",
                    out),
            0)
      << out;
  // The report says JPEG for a file named .png, so the format comes from the bytes and not from
  // the name.
  EXPECT_NE(out.find("JPEG 24x16"), std::string::npos) << out;
  // The comparison is with the pixels from before the JPEG encoding, which is lossy, hence the
  // allowance of 3 per channel. The PNG step adds no loss of its own.
  EXPECT_LE(Difference(dir / "copy.png", ztest::PremultipliedBgra(photo)), 3);

  out.clear();
  ASSERT_EQ(RunTool("dds encode \"" + (dir / "copy.png").string() + "\" \"" +
                        (dir / "photo.dds").string() + "\"",
                    out),
            0)
      << out;
  // Emptied so that the searches below can only match text of this run.
  out.clear();
  ASSERT_EQ(RunTool("dds info \"" + (dir / "photo.dds").string() + "\"", out), 0) << out;
  // BC7 stores blocks of 4x4 pixels in 16 bytes, so a row of blocks for 24 pixels is 6 blocks or
  // 96 bytes, the expected row pitch.
  for (const char* line : {"width: 24\n", "height: 16\n", "FourCC: DX10\n", "DXGI format: 98\n",
                           "row pitch: 96\n", "ok\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  out.clear();
  ASSERT_EQ(RunTool("dds decode \"" + (dir / "photo.dds").string() + "\" \"" +
                        (dir / "back.png").string() + "\"",
                    out),
            0)
      << out;
  // Takes the mean, because block compression may miss a single channel by far while the picture
  // as a whole stays close. The error of the JPEG step is included, as the reference is still the
  // original photo.
  EXPECT_LE(Difference(dir / "back.png", ztest::PremultipliedBgra(photo), true), 8);  // lossy

  // Refusals carry the reader's reasons in the language of the run.
  const std::string dds = Read(dir / "photo.dds");
  // One missing byte is the smallest possible cut, so the reader must compare the exact data size
  // and not just look at the header.
  Write(dir / "cut.dds", dds.substr(0, dds.size() - 1));
  Write(dir / "text.png", "not a picture");
  struct Refusal {
    std::string args;
    const char* text;
  };
  // The text for the missing file stops after the colon, so whatever the tool adds as the cause is
  // not compared. The cut file is refused by info and by decode alike.
  const Refusal refusals[] = {
      {"dds info \"" + (dir / "cut.dds").string() + "\"", "error: The DDS file is cut short\n"},
      {"dds info \"" + (dir / "missing.dds").string() + "\"", "error: The picture cannot be opened: "},
      {"dds decode \"" + (dir / "cut.dds").string() + "\" x.png", "The DDS file is cut short"},
      {"image \"" + (dir / "text.png").string() + "\" x.png", "unknown picture format"},
  };
  for (const Refusal& r : refusals) {
    out.clear();
    EXPECT_EQ(RunTool(r.args, out), 1) << r.args;
    EXPECT_NE(out.find(r.text), std::string::npos) << r.args << "\n" << out;
  }
}

// Renders text and lyrics to a PNG and checks the summary the tool prints, the fonts it names and
// whether a picture was written. The pixels themselves are not compared.
TEST(SkinToolTest, TextAndLyricsDrawThroughTheGpu) {
  ASSERT_TRUE(fs::exists(ToolPath())) << "no tool at " << ToolPath();
  ztest::TempDir dir;
  // Each line is a time in seconds, a tab and the words. The \x bytes are UTF-8 for two Chinese
  // characters; the space behind the last escape matters, because a hex digit there would be read
  // as part of it.
  ztest::WriteFile(dir / "song.txt",
                   "10\tFirst line\n12.5\t\xe6\xad\x8c\xe8\xaf\x8d and text\n15\tlast\n");
  // Has no times, so it must be read as plain lyrics. The empty first line does not count: the
  // tool has to report 2 lines.
  ztest::WriteFile(dir / "plain.txt", "\nfirst\nsecond\n");
  struct Case {
    std::string args;
    int code;
    std::vector<const char*> texts;
  };
  const std::string png = (dir / "out.png").string();
  // Weight 700 must pick the bold face, and the Chinese characters, which DejaVu Sans lacks, must
  // come from WenQuanYi Micro Hei, so both fonts have to be installed. Time 12.6 lies between the
  // lines at 12.5 and 15, which makes the line at 12.5 current; it is number 1 counted from 0.
  // Without --size the lyrics picture is 400x300.
  const Case cases[] = {
      {"text \"\xe6\xad\x8c\xe8\xaf\x8d and text\" --face \"DejaVu Sans\" --size 24 --weight "
       "700 "
       "--box 300x40 --flags center,vcenter,ellipsis --colour \"#ffcc00\" --out \"" +
           png + "\"",
       0,
       {": 300x40, 1 text items", "DejaVu Sans Bold", "WenQuanYi Micro Hei"}},
      {"lyrics \"" + (dir / "song.txt").string() + "\" --at 12.6 --out \"" + png + "\"",
       0,
       {": 400x300, 3 lines (synced), scroll line 1"}},
      {"lyrics \"" + (dir / "plain.txt").string() + "\" --at 0 --size 200x100 --out \"" + png +
           "\"",
       0,
       {": 200x100, 2 lines (plain)"}},
      {"text abc --flags sideways --out x.png", 2, {"usage"}},
      {"lyrics \"" + (dir / "none.txt").string() + "\" --at 1 --out x.png", 1, {"cannot read"}},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // The cases share one output path, so a picture left by an earlier case would pass for the
    // result of this one. The error code overload keeps a failed removal from throwing.
    fs::remove(png, ec);
    std::string out;
    EXPECT_EQ(RunTool(c.args, out), c.code) << c.args << "\n" << out;
    for (const char* text : c.texts) {
      EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
    EXPECT_EQ(fs::exists(png), c.code == 0) << c.args;
  }
}

// Checks the loaded tree as check prints it: first the whole tree with --visuals, then a single
// visual with --visual, then a name that does not exist.
TEST(SkinToolTest, VisualsListsTheStyledTreeAndOneVisualWhole) {
  ASSERT_TRUE(fs::exists(ToolPath())) << "no tool at " << ToolPath();
  ztest::TempDir dir;
  // The tool inherits this variable, so its per-user data lies in the temporary folder and the run
  // does not depend on what the machine holds. Declared after dir, so it is destroyed before the
  // folder is.
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  ztest::WriteFile(dir / "Demo" / "skin.json", kManifest);
  // The second main.seek rule adds to the one in kSheet and does not replace it: the visual keeps
  // its 2x3 size and gains a parent and a shader.
  ztest::WriteFile(dir / "Demo" / "theme.css",
                   std::string(kSheet) +
                       "[data-role=\"main.seek\"] { --parent: main.window; --shader: glow }\n"
                       "[data-role=\"main.thumb\"] { --parent: main.seek; --spin-speed: 1 }\n");
  // This text is 39 bytes long, the number expected for shaderSource below, so the two must change
  // together. The sheet's name glow has to resolve to this path and extension.
  ztest::WriteFile(dir / "Demo" / "shader" / "glow.hlsl",
                   "float4 main() : SV_Target { return 1; }");
  const std::string skin = "\"" + (dir / "Demo").string() + "\"";

  std::string out;
  ASSERT_EQ(RunTool("check " + skin + " --visuals", out), 0) << out;
  // main.window has no rule and therefore a 0x0 rectangle, and main.thumb, known only from parts,
  // becomes a visual of kind part. The sheet's spin speed of 1 is listed as 6, so the dump shows
  // the loader's value and not the text of the sheet.
  for (const char* line :
       {"loaded: stylesheet skin \"Zelvo\"\n", "visuals: 3\n",
        "main.window kind=window parent=- role=main order=0 rect=0,0 0x0 images=- shader=-\n",
        "main.seek kind=hslider parent=main.window role=main order=1 rect=0,0 2x3 images=- "
        "shader=shader/glow.hlsl\n",
        "  action: \"seek\"\n", "  parts: {thumb=main.thumb}\n",
        "main.thumb kind=part parent=main.seek role=main order=2",
        "  spinWhen: 2\n  spinSpeed: 6\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_EQ(out.find("  hasSpinWhen"), std::string::npos) << out;  // defaults are not listed

  out.clear();
  ASSERT_EQ(RunTool("check " + skin + " --visual main.seek", out), 0) << out;
  // With --visual the values the sheet never sets are printed too, such as the font family and the
  // breathe period, unlike in the tree listing.
  for (const char* line : {"images: [] base 2x3\n", "shaderSource: 39 bytes\n",
                           "hoverBreathePeriod: 2\n", "fontFamily: \"Segoe UI\"\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }

  out.clear();
  // An unknown visual is a failure of the request against this skin, so it gives 1 and not the
  // usage code 2.
  EXPECT_EQ(RunTool("check " + skin + " --visual main.nothing", out), 1) << out;
  EXPECT_NE(out.find("no visual main.nothing"), std::string::npos) << out;
}

// Looks up pictures and icons in a skin folder that has neither manifest nor stylesheet, so these
// two commands must work from the files alone.
TEST(SkinToolTest, SkinImagesAndIconsComeOutAsTheLoaderSeesThem) {
  ASSERT_TRUE(fs::exists(ToolPath())) << "no tool at " << ToolPath();
  ztest::TempDir dir;
  const fs::path skin = dir / "Skin";
  const ztest::RgbaPicture picture = ztest::MakeFewColours(6, 4, 5, true);
  const ztest::RgbaPicture photo = ztest::MakePhotograph(8, 8, 3);
  ztest::WriteFile(skin / "images" / "a.png", ztest::EncodePng(picture, ztest::PngVariant::Rgba8));
  ztest::WriteFile(skin / "icons" / "library_view" / "albums.png",
                   ztest::EncodePng(picture, ztest::PngVariant::Rgba8));
  std::vector<uint8_t> dds;
  int32_t w = 0, h = 0;
  std::u16string error;
  const std::vector<uint8_t> photoBgra = ztest::PremultipliedBgra(photo);
  // The DDS file is made by calling the encoder directly, so this test exercises the tool's
  // reading without depending on its dds encode command.
  ASSERT_TRUE(EncodeBc7Dds(photoBgra.data(), 8, 8, 32, dds, w, h, error));
  // The file lies in images but is asked for below as IMAGES/b.DDS, so the lookup must ignore case
  // even on a file system that does not.
  ztest::WriteFile(skin / "images" / "b.DDS", std::string(dds.begin(), dds.end()));
  const std::string s = "\"" + skin.string() + "\" ";
  const std::string png = " \"" + (dir / "out.png").string() + "\"";

  // A null pixels pointer means that only the exit code, the text and the presence of the file are
  // checked.
  struct Case {
    std::string args;
    int code;
    const char* text;
    const std::vector<uint8_t>* pixels;  // what out.png must show
    double worst;                        // its largest difference (mean for BC7)
  };
  const std::vector<uint8_t> pictureBgra = ztest::PremultipliedBgra(picture);
  // The folder has no separate checked picture, so albums --checked must fall back to albums.png.
  // now_playing has no file in the skin and must come from the built-in icons, while a name found
  // in neither place fails.
  const Case cases[] = {
      {"image " + s + "images/a.png" + png, 0, "images/a.png: BGRA 6x4", &pictureBgra, 0},
      {"image " + s + "IMAGES/b.DDS" + png, 0, "IMAGES/b.DDS: BC7 8x8", &photoBgra, 8},
      {"image " + s + "gone.png" + png, 1, "An image of the skin is missing: gone.png", nullptr, 0},
      {"icon " + s + "albums --checked" + png, 0, "albums: skin icon 6x4", &pictureBgra, 0},
      {"icon " + s + "now_playing" + png, 0, "now_playing: built-in icon 32x32", nullptr, 0},
      {"icon " + s + "no_such_view" + png, 1, "no icon for no_such_view", nullptr, 0},
  };
  for (const Case& c : cases) {
    fs::remove(dir / "out.png");
    std::string out;
    EXPECT_EQ(RunTool(c.args, out), c.code) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << c.args << "\n" << out;
    EXPECT_EQ(fs::exists(dir / "out.png"), c.code == 0) << c.args;
    if (c.pixels) {
      // The limit also selects the measure: 0 demands an exact match in every channel, as PNG
      // loses nothing, and a limit above 0 is applied to the mean.
      EXPECT_LE(Difference(dir / "out.png", *c.pixels, c.worst > 0), c.worst) << c.args;
    }
  }
}

// Covers folders that are image packs and not manifest skins, then the zip command and what check
// says about the archives.
TEST(SkinToolTest, FoldersWithoutManifestReadAsPacksAndFoldersZipUp) {
  ASSERT_TRUE(fs::exists(ToolPath())) << "no tool at " << ToolPath();
  ztest::TempDir dir;
  auto png = [](int32_t w, int32_t h) {
    return ztest::EncodePng(ztest::MakeFewColours(w, h, 3, true), ztest::PngVariant::Rgba8);
  };
  const fs::path clean = dir / "Clean";
  ztest::WriteFile(clean / "slices_v3" / "windows" / "main_clean.png", png(40, 30));
  ztest::WriteFile(clean / "slices_v3" / "buttons" / "win_close" / "hover.png", png(9, 7));
  // Gives only some values. The slotW, thumbW and thumbH expected below are not in this file, so
  // the reader has to supply them.
  ztest::WriteFile(clean / "slices_v3" / "layout.json",
                   "{\"main\": {\"close\": {\"x\":1,\"y\":2,\"w\":3,\"h\":4}}, "
                   "\"playlist\": {\"rowH\": 30}, \"eq\": {\"bandCount\": 10}}");
  ztest::WriteFile(clean / "atlas.png", png(16, 16));
  // The frame must be printed as 1,2 3x4, exactly as written here: the scale of 2 is reported
  // beside it and not applied to it.
  ztest::WriteFile(clean / "atlas.json",
                   "{\"scale\": 2, \"frames\": {\"knob\": {\"frame\": {\"x\":1,\"y\":2,"
                   "\"w\":3,\"h\":4}, \"trimmed\": false}}}");
  const fs::path photo = dir / "Photo";
  ztest::WriteFile(photo / "photo" / "main_bg.png", png(20, 10));
  const fs::path atlasOnly = dir / "AtlasOnly";
  ztest::WriteFile(atlasOnly / "atlas.png", png(8, 8));
  ztest::WriteFile(atlasOnly / "atlas.json", "{\"frames\": {}}");
  // The skin lies one folder down and its manifest has no roles. Its archive must therefore be
  // recognised as holding a skin and still fail the check.
  ztest::WriteFile(dir / "Skin" / "sub" / "skin.json", "{ \"format\": \"zelvo-skin/1\" }");
  ztest::WriteFile(dir / "Skin" / "sub" / "theme.css", "a { }");

  struct Case {
    std::string args;
    int code;
    std::vector<std::string> lines;
  };
  // Nothing here creates the folder out, so the zip command has to make it.
  const std::string zip = (dir / "out" / "skin.zip").string();
  // The order matters: the zip case writes the archive that the check after it and the lines
  // behind the loop read.
  const Case cases[] = {
      {"check \"" + clean.string() + "\"",
       0,
       {"image pack: clean\n", "pack folder: " + (clean / "slices_v3").string() + "\n",
        "main background: 40x30\n", "eq background: none\n", "main rectangles: 1\n",
        "  close 1,2 3x4\n", "rowH: 30\n", "eq: bandCount 10, slotW 24, thumbW 28, thumbH 18\n",
        "control roles: 1\n", "  close 9x7: hover\n", "atlas: 16x16, scale 2, frames 1\n",
        "  knob 1,2 3x4\n"}},
      {"check \"" + photo.string() + "\"",
       0,
       {"image pack: photo\n", "main background: 20x10\n", "control roles: 0\n", "atlas: none\n"}},
      {"check \"" + atlasOnly.string() + "\"", 1, {"atlas.json names no frame."}},
      {"zip \"" + (dir / "Skin").string() + "\" \"" + zip + "\"", 0, {"skin.zip: 2 entries, "}},
      {"check \"" + zip + "\"", 1, {"holds a skin: yes\n", "skin.json lists no roles"}},
      {"check \"" + (dir / "out" / "none.zip").string() + "\"", 1, {"holds a skin: no\n"}},
      {"zip \"" + (dir / "gone").string() + "\" x.zip", 1, {"is not a folder"}},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(RunTool(c.args, out), c.code) << c.args << "\n" << out;
    for (const std::string& line : c.lines) {
      EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
  }
  std::string css;
  // Reads the entry with the fixture helper and not with the tool, so an error shared by the
  // tool's own writing and reading would still show. The path inside the archive is relative to
  // the zipped folder.
  EXPECT_TRUE(ztest::ReadZipFixtureEntry(zip, "sub/theme.css", css));
  EXPECT_EQ(css, "a { }");
}

// Checks how a window's rectangles follow the client size and the UI scale, and which panes a
// separator is given.
TEST(SkinToolTest, LayoutPrintsAWindowsRectanglesAndSeparatorPanes) {
  ASSERT_TRUE(fs::exists(ToolPath())) << "no tool at " << ToolPath();
  ztest::TempDir dir;
  ztest::WriteFile(dir / "Demo" / "skin.json",
                   "{ \"format\": \"zelvo-skin/1\", \"id\": \"demo\", \"roles\": [\n"
                   "  { \"id\": \"main.window\", \"kind\": \"window\" },\n"
                   "  { \"id\": \"main.lib\", \"kind\": \"list\" },\n"
                   "  { \"id\": \"main.sep\", \"kind\": \"separator\" },\n"
                   "  { \"id\": \"main.list\", \"kind\": \"list\" } ] }");
  // The panes meet at the bar: the library spans 0 to 200, the bar 200 to 206, the list 206 to
  // 506. Only the two panes grow, so they share the extra width.
  ztest::WriteFile(dir / "Demo" / "theme.css",
                   "[data-role=\"main.window\"] { width: 550px; height: 186px }\n"
                   "[data-role=\"main.lib\"] { --parent: main.window; top: 20px; width: 200px;"
                   " height: 120px; --flex-x: grow; --split-h-min: 80 }\n"
                   "[data-role=\"main.sep\"] { --parent: main.window; left: 200px; top: 20px;"
                   " width: 6px; height: 120px }\n"
                   "[data-role=\"main.list\"] { --parent: main.window; left: 206px; top: 20px;"
                   " width: 300px; height: 120px; --flex-x: grow }\n");
  const std::string skin = "layout \"" + (dir / "Demo").string() + "\" ";
  const std::string png = (dir / "out.png").string();
  struct Case {
    std::string args;
    int code;
    std::vector<const char*> texts;
  };
  // The scale is 65/96. The design width 550 becomes 372, which leaves 100 of the 472 for two
  // growing panes, 50 each: the library is 200 scaled to 135 plus 50, and the list starts at 139
  // plus 50. Minimum widths scale too: 80 gives 54, and the list, which declares none, takes half
  // its design width, 150, which gives 102. With the library hidden, the separator lacks a pane on
  // one side and reports none.
  const Case cases[] = {
      {skin + "--window main --size 472x126 --monitor 1920x1080 --png \"" + png + "\"",
       0,
       {"window main: design 550x186, client 472x126, monitor 1920x1080, UI scale 0.6750 "
        "(65/96)\n",
        "  main.window window visible alpha=255 rect=0,0 472x126\n",
        "  main.lib list visible alpha=255 rect=0,14 185x81\n",  // 135 + half of 100
        "  main.list list visible alpha=255 rect=189,14 253x81\n",
        "  main.sep along x: before main.lib (min 54); after main.list (min 102)\n",
        ": 472x126\n"}},
      {skin + "--size 550x186 --hide main.lib",
       0,
       {"monitor none, UI scale 1.0000 (96/96)", "  main.lib list hidden alpha=0 rect=0,20 200x120",
        "  main.sep: no panes\n"}},
      {skin + "--window eq --size 100x100", 1, {"no visual eq.window"}},
      {skin + "--size 100x100 --hide main.none", 1, {"no visual main.none"}},
      {skin + "--window main", 2, {"usage"}},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(png, ec);
    std::string out;
    EXPECT_EQ(RunTool(c.args, out), c.code) << c.args << "\n" << out;
    for (const char* text : c.texts) {
      EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
    // The picture is optional for layout, so the file must exist exactly when the case asked for
    // it.
    EXPECT_EQ(fs::exists(png), c.args.find("--png") != std::string::npos) << c.args;
  }
}

// Simulates dragging a separator, dragging a split edge and folding the library, and checks the
// widths the tool prints for the panes.
TEST(SkinToolTest, LayoutDragsSeparatorsAndSplitEdgesAndFoldsTheLibrary) {
  ASSERT_TRUE(fs::exists(ToolPath())) << "no tool at " << ToolPath();
  ztest::TempDir dir;
  ztest::WriteFile(dir / "Panes" / "skin.json",
                   "{ \"format\": \"zelvo-skin/1\", \"id\": \"panes\", \"roles\": [\n"
                   "  { \"id\": \"main.window\", \"kind\": \"window\" },\n"
                   "  { \"id\": \"main.body\", \"kind\": \"list\" },\n"
                   "  { \"id\": \"main.lyrics\", \"kind\": \"list\" },\n"
                   "  { \"id\": \"playlist.window\", \"kind\": \"window\" },\n"
                   "  { \"id\": \"playlist.view_list\", \"kind\": \"list\" },\n"
                   "  { \"id\": \"playlist.nav_sep\", \"kind\": \"separator\" },\n"
                   "  { \"id\": \"playlist.library\", \"kind\": \"list\" },\n"
                   "  { \"id\": \"playlist.lib_sep\", \"kind\": \"separator\" },\n"
                   "  { \"id\": \"playlist.list\", \"kind\": \"list\" } ] }");
  // The common end of the three playlist pane rules, closing brace included, which is why the
  // pieces below are joined in the middle of a rule.
  const std::string pane = "height: 400px; --flex-x: grow; min-width: 100px }\n";
  // The playlist adds up exactly: panes of 150, 244 and 206 plus two bars of 6 make 612.
  // main.lyrics has no min-width, so the tool must warn and use half of its design width, 100.
  ztest::WriteFile(
      dir / "Panes" / "theme.css",
      "[data-role=\"main.window\"] { width: 600px; height: 300px }\n"
      "[data-role=\"main.body\"] { --parent: main.window; width: 400px; height: 300px;"
      " --flex-x: grow }\n"
      "[data-role=\"main.lyrics\"] { --parent: main.window; left: 400px; width: 200px;"
      " height: 300px; --flex-x: grow; --split-west: on }\n"
      "[data-role=\"playlist.window\"] { width: 612px; height: 400px }\n"
      "[data-role=\"playlist.view_list\"] { --parent: playlist.window; width: 150px; " +
          pane +
          "[data-role=\"playlist.nav_sep\"] { --parent: playlist.window; left: 150px;"
          " width: 6px; height: 400px; --split-share: on }\n"
          "[data-role=\"playlist.library\"] { --parent: playlist.window; left: 156px;"
          " width: 244px; " +
          pane +
          "[data-role=\"playlist.lib_sep\"] { --parent: playlist.window; left: 400px;"
          " width: 6px; height: 400px; --split-share: on }\n"
          "[data-role=\"playlist.list\"] { --parent: playlist.window; left: 406px;"
          " width: 206px; " +
          pane);
  const std::string skin = "layout \"" + (dir / "Panes").string() + "\" ";
  const std::string png = (dir / "steps.png").string();
  struct Case {
    std::string args;
    int code;
    std::vector<std::string> texts;
  };
  // At 700 wide each main pane gains 50, so the lyrics edge sits at 450; moved by -40 it widens
  // the pane from 250 to 290. In the playlist the press at 607 is the middle of the bar from 604
  // to 610, and +35 turns 346 and 308 into 381 and 273, while 252 + 381 + 273 stays 906. Folding
  // frees the 252 pane and its bar of 6, and the list takes them: 308 + 258 = 566.
  const Case cases[] = {
      {skin + "--size 700x300 --split main.lyrics:-40 --png \"" + png + "\"",
       0,
       {"[zlvPlayerSkin] role 'main.lyrics' enables split but missing min-width; using design×50% "
        "fallback (100). Prefer declaring it in theme.css.\n",
        "split main.lyrics: west edge pressed at 450,150, moved -40: size 290\n",
        "  main.lyrics split=410,0 290x300 window=410,0 290x300\n", "steps-split.png: 700x300\n",
        "steps-window.png: 700x300\n"}},
      {skin + "--window playlist --size 918x400 --drag playlist.lib_sep:+35",
       0,
       {// Each pane gained 102 of the 306 beyond the design; the pair beside the bar moves.
        "drag playlist.lib_sep: pressed at 607,200, moved +35 along x: before pane 346 -> 381\n",
        "  playlist.lib_sep 381 (client width 918)\n",
        "equal-share group playlist: 252 381 273 (fitted to 906)\n",
        "  playlist.list split=610,0 308x400 window=645,0 273x400\n"}},
      {skin + "--window playlist --size 918x400 --fold",
       0,
       {"library navigation folded\n", "  playlist.view_list split=0,0 252x400 window=0,0 0x0\n",
        "  playlist.library split=258,0 346x400 window=0,0 346x400\n",
        "  playlist.list split=610,0 308x400 window=352,0 566x400\n"}},
      {skin + "--size 700x300 --drag main.body:+5", 1, {"--drag needs a separator: main.body"}},
      {skin + "--size 700x300 --split main.body:+5", 1, {"main.body has no split edge"}},
      {skin + "--size 700x300 --drag main.body", 2, {"usage"}},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(RunTool(c.args, out), c.code) << c.args << "\n" << out;
    for (const std::string& text : c.texts) {
      EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
  }
  // The loop only finds this name in the output; here the file itself must be on disk. Only the
  // first case passes --png, and its one path yields a -split and a -window picture.
  EXPECT_TRUE(fs::exists(dir / "steps-window.png"));
}

// A one-colour picture.
std::string SolidPng(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  ztest::RgbaPicture p{w, h, {}};
  // Alpha is 255, so premultiplying changes nothing and the colours can later be compared exactly.
  for (int32_t i = 0; i < w * h; ++i) p.rgba.insert(p.rgba.end(), {r, g, b, 255});
  return ztest::EncodePng(p, ztest::PngVariant::Rgba8);
}

// The pixel at (x, y) of a PNG as 0xAARRGGBB, 0 when it cannot be read.
uint32_t PngPixel(const fs::path& png, int32_t x, int32_t y) {
  const std::string bytes = Read(png);
  zimage::DecodedImage image;
  // The size is tested only after decoding succeeded. Negative coordinates are not caught, so
  // callers must pass 0 or more.
  if (zimage::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image) !=
          zimage::ImageStatus::Ok ||
      x >= image.width || y >= image.height) {
    // No probe expects this value, since the expected colours are opaque, so an unreadable picture
    // fails the comparison.
    return 0;
  }
  // Four bytes per pixel, rows from the top without padding: (20, 20) in a picture 200 wide starts
  // at (20 * 200 + 20) * 4 = 16080. The cast makes the whole product size_t.
  const uint8_t* p = &image.bgra[(static_cast<size_t>(y) * image.width + x) * 4];
  // The bytes lie as blue, green, red, alpha. Each is widened before the shift, because 255 << 24
  // does not fit a signed int. Opaque green, 00 FF 00 FF in memory, gives 0xFF00FF00.
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// Renders whole frames and probes single pixels, in the plain state, with a button hovered in a
// larger window, and as a recorded scene with the time shown.
TEST(SkinToolTest, RenderBuildsAWindowFrameWithStandInsForTheWindowPainters) {
  ASSERT_TRUE(fs::exists(ToolPath())) << "no tool at " << ToolPath();
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  const fs::path skin = dir / "Demo";
  // Every picture has a colour of its own, so one pixel tells which of them was drawn there.
  ztest::WriteFile(skin / "bg.png", SolidPng(8, 8, 0, 0, 255));
  ztest::WriteFile(skin / "play.png", SolidPng(20, 20, 0, 255, 0));
  ztest::WriteFile(skin / "hover.png", SolidPng(20, 20, 255, 0, 0));
  ztest::WriteFile(skin / "fill.png", SolidPng(4, 4, 255, 255, 0));
  ztest::WriteFile(skin / "digit.png", SolidPng(10, 20, 255, 255, 255));
  ztest::WriteFile(
      skin / "skin.json",
      "{ \"format\": \"zelvo-skin/1\", \"id\": \"demo\", \"roles\": [\n"
      "  { \"id\": \"main.window\", \"kind\": \"window\" },\n"
      "  { \"id\": \"main.play\", \"kind\": \"button\", \"action\": \"transport.play_pause\" },\n"
      "  { \"id\": \"main.seek\", \"kind\": \"hslider\", \"parts\": { \"fill\": \"main.fill\" } "
      "},\n"
      "  { \"id\": \"main.lcd\", \"kind\": \"digit-clock\" },\n"
      "  { \"id\": \"main.glow\", \"kind\": \"vector\" } ] }");
  // Only the digits 0 to 3 and the colon get a picture, which is enough for the time 01:23 in the
  // recorded case.
  ztest::WriteFile(
      skin / "theme.css",
      "[data-role=\"main.window\"] { width: 200px; height: 100px; background-image: url(bg.png) }\n"
      "[data-role=\"main.play\"] { --parent: main.window; left: 10px; top: 10px; width: 20px;"
      " height: 20px; background-image: url(play.png) }\n"
      "[data-role=\"main.play\"]:hover { background-image: url(hover.png) }\n"
      "[data-role=\"main.seek\"] { --parent: main.window; left: 0; top: 80px; width: 200px;"
      " height: 10px }\n"
      "[data-role=\"main.fill\"] { --parent: main.seek; background-image: url(fill.png) }\n"
      "[data-role=\"main.lcd\"] { --parent: main.window; left: 100px; top: 10px; width: 60px;"
      " height: 20px }\n"
      "[data-role=\"main.lcd.digit-0\"], [data-role=\"main.lcd.digit-1\"],"
      " [data-role=\"main.lcd.digit-2\"], [data-role=\"main.lcd.digit-3\"],"
      " [data-role=\"main.lcd.digit-colon\"] { background-image: url(digit.png) }\n"
      "[data-role=\"main.glow\"] { --parent: main.window; left: 40px; top: 40px; width: 40px;"
      " height: 30px; --vector-paint: on; --vector-color-top-left: #ff0000 }\n");
  const fs::path png = dir / "out.png";
  const std::string s = "render \"" + skin.string() + "\" --out \"" + png.string() + "\"";

  struct Probe {
    int32_t x, y;
    uint32_t argb;
  };
  struct Case {
    std::string args;
    int code;
    std::vector<std::string> texts;
    std::vector<Probe> probes;
  };
  // The probes lie on both sides of an edge. The fill ends at 70, so x = 60 is yellow and x = 80
  // shows the background. Glyphs start every 11 pixels from 100, so the fifth is at 144 and ends
  // before 154, and x = 155 is blue again.
  const Case cases[] = {
      // The design size; the slider filled to 0.35 of 200; the window's background beyond.
      {s,
       0,
       {": main window 200x100, "},
       {{20, 20, 0xFF00FF00}, {60, 85, 0xFFFFFF00}, {80, 85, 0xFF0000FF}}},
      // A larger window keeps visuals that do not grow where the design put them.
      {s + " --hover main.play --size 400x200",
       0,
       {": main window 400x200"},
       {{20, 20, 0xFFFF0000}, {300, 150, 0xFF0000FF}}},
      // "01:23" in five white glyphs of 10 x 20 with 1-pixel gaps from the left of the time.
      {s + " --recording --playing --time-ms 500",
       0,
       {"scene 200x100 opacity 255", "  vector 40.0,40.0 40.0x30.0",
        "  image 144.0,10.0 10.0x20.0"},
       {{104, 20, 0xFFFFFFFF}, {155, 20, 0xFF0000FF}}},
      {s + " --mode sideways", 2, {"usage"}, {}},
      {"render \"" + (dir / "none").string() + "\" --out \"" + png.string() + "\"", 1, {""}, {}},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // Removed before each run so that the probes cannot read the frame of an earlier case.
    fs::remove(png, ec);
    std::string out;
    EXPECT_EQ(RunTool(c.args, out), c.code) << c.args << "\n" << out;
    for (const std::string& text : c.texts) {
      EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
    EXPECT_EQ(fs::exists(png), c.code == 0) << c.args;
    for (const Probe& p : c.probes) {
      EXPECT_EQ(PngPixel(png, p.x, p.y), p.argb) << c.args << " at " << p.x << "," << p.y;
    }
  }
}

TEST(SkinToolTest, RenderDrawsASkinShaderOfAnyWindowOnceItArrives) {
  // A picture with an edge (left half black, right half white) under an 8-tap blur in the
  // playlist window: the shader compiles in the background, the tool waits for it and the frame
  // shows the blurred edge; a shader that keeps a loop is refused and the picture drawn plain.
  ASSERT_TRUE(fs::exists(ToolPath())) << "no tool at " << ToolPath();
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  ztest::RgbaPicture edge{40, 20, {}};
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      const uint8_t v = x < 20 ? 0 : 255;
      edge.rgba.insert(edge.rgba.end(), {v, v, v, 255});
    }
  }
  const fs::path skin = dir / "Blur";
  ztest::WriteFile(skin / "edge.png", ztest::EncodePng(edge, ztest::PngVariant::Rgba8));
  ztest::WriteFile(skin / "skin.json",
                   "{ \"format\": \"zelvo-skin/1\", \"id\": \"blur\", \"roles\": [\n"
                   "  { \"id\": \"playlist.window\", \"kind\": \"window\" },\n"
                   "  { \"id\": \"playlist.art\", \"kind\": \"button\" } ] }");
  // Only the shader name differs between the two runs; picture and geometry stay the same, so a
  // changed pixel comes from the shader.
  const auto sheet = [](const char* shader) {
    return std::string(
               "[data-role=\"playlist.window\"] { width: 60px; height: 40px }\n"
               "[data-role=\"playlist.art\"] { --parent: playlist.window; left: 10px; top: 10px;"
               " width: 40px; height: 20px; background-image: url(edge.png); --shader: ") +
           shader + " }\n";
  };
  // The picture is 40 wide and drawn at its own size, so a step of 1/40 moves one column. The loop
  // has a fixed count of 8 and can be unrolled.
  ztest::WriteFile(skin / "shader" / "blur.hlsl", R"(
Texture2D t0 : register(t0);
SamplerState s0 : register(s0);
float4 main(float2 uv : TEXCOORD0, float4 col : COLOR0) : SV_TARGET {
  float4 c = 0;
  for (int i = 0; i < 8; ++i) c += t0.Sample(s0, uv + float2(i / 40.0, 0));
  return c / 8 * col;
})");
  // The end of this loop depends on the vertex colour, which is known only at run time, so it
  // cannot be unrolled into a fixed number of steps.
  ztest::WriteFile(skin / "shader" / "spin.hlsl", R"(
Texture2D t0 : register(t0);
SamplerState s0 : register(s0);
float4 main(float2 uv : TEXCOORD0, float4 col : COLOR0) : SV_TARGET {
  float x = uv.x;
  while (x < 2) x += col.a * 0.001;
  return t0.Sample(s0, uv) * col;
})");
  const fs::path png = dir / "out.png";
  const std::string args =
      "render \"" + skin.string() + "\" --window playlist --out \"" + png.string() + "\"";
  struct Case {
    const char* shader;
    uint32_t at26;  // x = 26 in the window: picture column 16, four of its eight taps white
  };
  for (const Case& c : {Case{"blur", 0xFF808080u}, Case{"spin", 0xFF000000u}}) {
    ztest::WriteFile(skin / "theme.css", sheet(c.shader));
    std::string out;
    EXPECT_EQ(RunTool(args, out), 0) << out;
    EXPECT_NE(out.find(": playlist window 60x40"), std::string::npos) << out;
    // Picture column 5: the taps cover columns 5 to 12, all in the black half, so the blurred and
    // the plain picture agree here.
    EXPECT_EQ(PngPixel(png, 15, 20), 0xFF000000u) << c.shader;
    const uint32_t got = PngPixel(png, 26, 20);
    // Compares the low byte alone, as the three colour channels of a grey are equal. Half of the
    // taps at 255 give 127.5, and the tolerance of 2 absorbs the rounding.
    EXPECT_NEAR(static_cast<int>(got & 0xFF), static_cast<int>(c.at26 & 0xFF), 2) << c.shader;
    // Picture column 35: the last taps fall beyond column 39, so the result stays white only if
    // the sampler repeats the edge and does not wrap round to the black side.
    EXPECT_EQ(PngPixel(png, 45, 20), 0xFFFFFFFFu) << c.shader;
  }
}

}  // namespace

namespace {

// Checks that list prints a name, a tab and a path for each skin, finds skins in the user's folder
// and leaves out folders that hold none.
TEST(SkinToolList, PrintsTheProgramsSkinsInOrderWithTheirPaths) {
  ztest::TempDir dir;
  const fs::path user = dir / "Zelvo Music Suite" / "skins";
  ztest::WriteFile(user / "Zed" / "skin.json", kManifest);
  ztest::WriteFile(user / "Zed" / "theme.css", kSheet);
  ztest::WriteFile(user / "NoSkin" / "readme.txt", "x");
  std::string out;
  // Passed as an assignment in front of the command, so it affects this run alone. The folder
  // above skins must match the one the tool looks for under LOCALAPPDATA.
  const std::string env = "LOCALAPPDATA=" + ztest::Quoted(dir.Path());
  ASSERT_EQ(RunTool("list", out, env.c_str()), 0) << out;
  const size_t zed = out.find("Zed\t" + (user / "Zed").string() + "\n");
  EXPECT_NE(zed, std::string::npos) << out;
  EXPECT_EQ(out.find("NoSkin"), std::string::npos) << out;
  const size_t shipped = out.find("kelvaro-ink-jade\t");
  // The shipped skin is there only in some setups, so its absence is no failure and the order is
  // checked only when it is listed.
  if (shipped != std::string::npos) {
    EXPECT_LT(zed, shipped) << out;  // code-unit order: 'Z' before 'k'
  }
}

}  // namespace

}  // namespace skin_tool_test
