/*
 * Takes skins through both load steps, Load and FinishLoad, and checks the visuals that come out
 * of the manifest and the stylesheet together. Role and Rule compose the two texts, and
 * SkinFixture writes them to a temporary folder and loads them. Files such as images and shaders
 * have to be written before the load that uses them. A fixture can load again: the package is
 * reset, but the files stay in the folder. The tests cover paint order, :root defaults, queries,
 * and the images and shader sources that visuals share.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "skin/SkinFonts.h"
#include "skin/SkinPackage.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A skin folder with the given roles (JSON objects) and stylesheet, loaded and finished.
class SkinFixture {
 public:
  // Both texts are rewritten on each call, so a second load sees just the new roles and rules. A
  // false result leaves its reason in pkg.error.
  bool Load(const std::string& roles, const std::string& css) {
    ztest::WriteFile(dir_ / "skin" / "skin.json",
                     "{ \"format\": \"zelvo-skin/1\", \"id\": \"t\", \"roles\": [" + roles + "] }");
    ztest::WriteFile(dir_ / "skin" / "theme.css", css);
    pkg.Reset();
    // Set after Reset and before the load, so the images are built with it on whatever Reset does
    // to the flag.
    pkg.gpuImages = true;
    if (!pkg.source.OpenFolder(Utf8ToWide((dir_ / "skin").string()), &pkg.error)) return false;
    pkg.path = pkg.source.path;
    // FinishLoad runs only when Load succeeded, since it builds the visuals from the roles and
    // rules that Load read.
    return pkg.Load() && pkg.FinishLoad();
  }
  void Write(const std::string& rel, const std::string& bytes) {
    ztest::WriteFile(dir_ / "skin" / rel, bytes);
  }
  // An unknown id records a test failure and returns an empty visual, so the caller's next checks
  // run without a null pointer. The reference leads into the package, so fetch it again after
  // another Load.
  const SkinRoleVisual& Visual(const std::string& id) {
    const SkinRoleVisual* v = pkg.FindVisual(id);
    EXPECT_NE(v, nullptr) << id;
    static const SkinRoleVisual kNone;
    return v ? *v : kNone;
  }

  SkinPackage pkg;

 private:
  ztest::TempDir dir_;
};

// The texts go into the JSON unescaped, so an id must not contain quotes or backslashes.
std::string Role(const std::string& id, const std::string& kind = "part") {
  return "{ \"id\": \"" + id + "\", \"kind\": \"" + kind + "\" }";
}

// The state is appended right behind the selector and needs its own colon: Rule("a", "left: 3",
// ":hover") gives [data-role="a"]:hover { left: 3 }.
std::string Rule(const std::string& id, const std::string& body, const std::string& state = "") {
  return "[data-role=\"" + id + "\"]" + state + " { " + body + " }\n";
}

// Keeps the order of the list, which is what the paint order checks compare.
std::vector<std::string> Ids(const std::vector<SkinRoleVisual*>& visuals) {
  std::vector<std::string> ids;
  for (const SkinRoleVisual* v : visuals) ids.push_back(v->id);
  return ids;
}

// Ids come from the manifest and from the stylesheet, and rules with the same id meet in one
// visual. The roles are listed child before parent on purpose of the check: paint order must
// follow the parent links, not the list.
TEST(SkinPackageVisualsTest, BuildsOneStyledVisualPerIdInPaintOrder) {
  SkinFixture skin;
  const std::string css = Rule("main.play", "--parent: main.body; color: #00ff00") +
                          Rule("main.play", "color: #ff0000", ":hover") +
                          Rule("main.body", "--parent: main.window") +
                          Rule("main.extra", "--parent: main.window; --spin-speed: 5") +
                          Rule("a", "--parent: b") + Rule("b", "--parent: a") +
                          Rule("deco", "--region: yes") + Rule("main.vec", "--parent: main.window");
  ASSERT_TRUE(skin.Load(Role("main.play", "button") + "," + Role("main.window", "window") + "," +
                            Role("main.body") + "," + Role("main.vec", "vector") + "," +
                            Role("zone", "region") + "," + Role("deco", "decoration"),
                        css))
      << WideToUtf8(skin.pkg.error);
  EXPECT_TRUE(skin.pkg.loaded);
  EXPECT_TRUE(skin.pkg.error.empty());

  // A stylesheet-only id is a Part; the hover rule's colour is the visual's colour.
  EXPECT_EQ(skin.Visual("main.extra").kind, SkinVisualKind::Part);
  // Colours keep red in the lowest byte, so #ff0000 is stored as 0x0000FF.
  EXPECT_EQ(skin.Visual("main.play").color, 0x0000FFu);
  EXPECT_EQ(skin.Visual("main.play").kind, SkinVisualKind::Button);
  // The kind "vector" is enough to turn this on; the rule for main.vec gives only a parent.
  EXPECT_TRUE(skin.Visual("main.vec").vectorFillOn);
  // A spin speed alone, with nothing said about when to spin, leads to this value.
  EXPECT_EQ(skin.Visual("main.extra").spinWhen, 2);
  EXPECT_TRUE(skin.Visual("zone").region);
  // "--region: yes" overrides the kind from the manifest, which was "decoration".
  EXPECT_EQ(skin.Visual("deco").kind, SkinVisualKind::Region);

  // Parents before children, depth first; the cycle a <-> b still gets distinct orders.
  EXPECT_EQ(Ids(skin.pkg.VisualsOfRole("main")),
            (std::vector<std::string>{"main.window", "main.body", "main.play", "main.vec",
                                      "main.extra"}));
  std::vector<int32_t> orders;
  skin.pkg.ForEachVisual([&](const SkinRoleVisual& v) { orders.push_back(v.paintOrder); });
  // Sorting brings equal orders side by side, so adjacent_find reaching the end proves that no two
  // visuals share one.
  std::sort(orders.begin(), orders.end());
  EXPECT_EQ(std::adjacent_find(orders.begin(), orders.end()), orders.end());
  // Six ids come from the manifest, and main.extra, a and b from the stylesheet alone.
  EXPECT_EQ(orders.size(), 9u);
  EXPECT_NE(skin.Visual("a").paintOrder, skin.Visual("b").paintOrder);

  // Ids are compared with their case.
  EXPECT_EQ(skin.pkg.FindVisual("Main.Window"), nullptr);
  EXPECT_TRUE(skin.pkg.VisualsOfRole("lyrics").empty());
  EXPECT_TRUE(skin.pkg.embeddedPanes);

  // A skin switch computes the lists afresh.
  ASSERT_TRUE(skin.Load(Role("main.window", "window") + "," + Role("main.x"),
                        Rule("main.x", "--parent: main.window") +
                            Rule("playlist.list", "--parent: playlist.window")));
  EXPECT_EQ(Ids(skin.pkg.VisualsOfRole("main")),
            (std::vector<std::string>{"main.window", "main.x"}));
  // The first skin had no playlist visual and reported embedded panes; this one puts playlist.list
  // below playlist.window and does not.
  EXPECT_FALSE(skin.pkg.embeddedPanes);
}

// Values on :root fill in for list and equalizer visuals, but which side wins depends on the
// property: a list keeps its own row height, while the band count of :root beats the visual's own.
TEST(SkinPackageVisualsTest, RootDefaultsReachTheListAndEqualizerVisuals) {
  SkinFixture skin;
  const std::string css =
      ":root { --row-height: 30px; --band-count: 7; --color-list-text: #ff0000; "
      "--list-bg: bad; --duration-sel-color: #00ff0080 }\n" +
      Rule("playlist.list", "--row-height: 20; color: #0000ff") + Rule("playlist.queue", "") +
      Rule("eq.bands", "--band-count: 15") + Rule("other", "");
  ASSERT_TRUE(skin.Load(Role("main.window", "window"), css));
  EXPECT_EQ(skin.Visual("playlist.queue").rowHeight, 30);
  // The height of 30 came from :root, and the flag stays false for such an inherited value.
  EXPECT_FALSE(skin.Visual("playlist.queue").hasRowHeight);
  EXPECT_EQ(skin.Visual("playlist.list").rowHeight, 20);
  // The visual asks for 15, :root says 7, and :root wins.
  EXPECT_EQ(skin.Visual("eq.bands").bandCount, 7);
  EXPECT_EQ(skin.Visual("playlist.queue").color, 0x0000FFu);
  EXPECT_EQ(skin.Visual("playlist.list").color, 0xFF0000u);  // its own colour stays
  // "bad" is no colour, so the declaration leaves no list background behind.
  EXPECT_FALSE(skin.Visual("playlist.queue").hasListBg);
  // The last two digits of #00ff0080 are the alpha: 0x80 is 128.
  EXPECT_EQ(skin.Visual("playlist.queue").durationSelAlpha, 128);
  // A visual outside the lists keeps the default of 24 and does not see the 30 from :root.
  EXPECT_EQ(skin.Visual("other").rowHeight, 24);
  // Defaults on :root do not create a visual that neither a role nor a rule names.
  EXPECT_EQ(skin.pkg.FindVisual("playlist.library"), nullptr);
}

TEST(SkinPackageVisualsTest, QueriesOfAFinishedSkin) {
  SkinFixture skin;
  // The second :root block refers to a variable of the first, so RootString("word") has to return
  // the resolved "#102030". The other rules give each window a different reason to be resizable or
  // not: a separator, a growing child, a split edge.
  const std::string css = ":root { --menu-bg: #102030 }\n:root { --word: var(--menu-bg) }\n" +
                          Rule("eq.window", "--resizable: no") +
                          Rule("eq.sep", "--parent: eq.window") +
                          Rule("lyrics.grow", "--parent: lyrics.window; --flex-y: grow") +
                          Rule("playlist.window", "--flex-x: grow") +
                          Rule("main.split", "--parent: main.window; --split-east: yes");
  ASSERT_TRUE(skin.Load(Role("eq.sep", "separator") + "," + Role("lyrics.window", "window") + "," +
                            Role("main.window", "window") + "," + Role("playlist.window", "window"),
                        css));
  EXPECT_FALSE(skin.pkg.IsWindowResizable("eq"));  // "--resizable: no" wins over the separator
  EXPECT_TRUE(skin.pkg.IsWindowResizable("lyrics"));
  EXPECT_TRUE(skin.pkg.IsWindowResizable("main"));
  EXPECT_FALSE(skin.pkg.IsWindowResizable("playlist"));  // the window visual itself is no reason
  EXPECT_FALSE(skin.pkg.IsWindowResizable("none"));

  // The two start out different, so their being equal below shows that both calls wrote a value.
  uint32_t a = 1;
  uint32_t b = 2;
  EXPECT_TRUE(skin.pkg.RootColor("menu-bg", &a));
  // The leading "--" is optional in the name.
  EXPECT_TRUE(skin.pkg.RootColor("--menu-bg", &b));
  // Red 0x10 lands in the low byte and blue 0x30 in the high one.
  EXPECT_EQ(a, 0x302010u);
  EXPECT_EQ(a, b);
  uint32_t untouched = 7;
  // The case of the name matters, and a failed lookup leaves the caller's variable alone.
  EXPECT_FALSE(skin.pkg.RootColor("MENU-BG", &untouched));
  EXPECT_FALSE(skin.pkg.RootColor("nothing", &untouched));
  EXPECT_EQ(untouched, 7u);
  EXPECT_EQ(skin.pkg.RootString("word"), "#102030");
  EXPECT_EQ(skin.pkg.RootString("--missing"), "");

  // Size 0 falls back to 12 here, while CreateVisualFont falls back to 14 for a null visual or one
  // without a size. An empty face becomes Segoe UI in both.
  const ztext::FontSpec bold = CreateSkinFont(0, u"", 700);
  EXPECT_EQ(bold.pixelHeight, 12);
  EXPECT_EQ(bold.face, u"Segoe UI");
  EXPECT_EQ(bold.weight, 700);
  EXPECT_FALSE(bold.italic);
  EXPECT_EQ(CreateVisualFont(nullptr), CreateSkinFont(14, u"Segoe UI", 400));
  SkinRoleVisual v;
  v.fontSize = 0;
  v.fontFamily.clear();
  EXPECT_EQ(CreateVisualFont(&v), CreateSkinFont(14, u"Segoe UI", 400));
  v.fontSize = 20;
  v.fontFamily = u"Face";
  EXPECT_EQ(CreateVisualFont(&v), CreateSkinFont(20, u"Face", 400));
}

// A reference and its source are separate results: a usable name stays on the visual even when no
// source could be loaded for it.
TEST(SkinPackageVisualsTest, ShaderSourcesAreSharedPerReference) {
  SkinFixture skin;
  skin.Write("shader/glow.hlsl", "float4 main() : SV_Target { return 1; }");
  // The explicit length of 7 keeps the NUL and the three bytes after it; without it the string
  // would end at "abc".
  skin.Write("shader/nul.hlsl", std::string("abc\0def", 7));
  skin.Write("shader/empty.hlsl", "");
  // "Glow" and "glow.HLSL" differ in case from the file and from each other, and "shader" works
  // with or without the leading dashes.
  const std::string css = Rule("a", "--shader: Glow") + Rule("b", "shader: 'glow.HLSL'") +
                          Rule("c", "--shader: nul") + Rule("d", "--shader: empty") +
                          Rule("e", "--shader: missing") + Rule("f", "--shader: ../x");
  ASSERT_TRUE(skin.Load(Role("main.window", "window"), css));
  const SkinRoleVisual& a = skin.Visual("a");
  const SkinRoleVisual& b = skin.Visual("b");
  // The reference keeps the letters as written and gains the folder, plus the extension if it has
  // none.
  EXPECT_EQ(a.shader, "shader/Glow.hlsl");
  EXPECT_EQ(b.shader, "shader/glow.HLSL");
  ASSERT_NE(a.shaderSource, nullptr);
  // Equal addresses show that both visuals hold one source object, not two equal texts.
  EXPECT_EQ(a.shaderSource.get(), b.shaderSource.get());
  EXPECT_EQ(*a.shaderSource, "float4 main() : SV_Target { return 1; }");
  // In turn a file with a NUL byte, an empty file and an absent one.
  for (const char* id : {"c", "d", "e"}) {
    EXPECT_FALSE(skin.Visual(id).shader.empty()) << id;
    EXPECT_EQ(skin.Visual(id).shaderSource, nullptr) << id;
  }
  // "../x" leaves the shader folder, so not even the reference is kept.
  EXPECT_TRUE(skin.Visual("f").shader.empty());
}

std::string Png(int32_t width, int32_t height) {
  return ztest::EncodePng(ztest::MakeFewColours(width, height, 4), ztest::PngVariant::Rgba8);
}

// The kind of a visual and the state of a rule decide which slot a picture goes to, and the order
// of declarations decides which size remains.
TEST(SkinPackageVisualsTest, BackgroundImagesFillTheirSlotsAndSizes) {
  SkinFixture skin;
  skin.Write("img/a.png", Png(40, 20));
  skin.Write("img/b.png", Png(8, 6));
  const std::string css = Rule("state", "background-image: url(img/a.png)") +
                          Rule("mode", "background-image: url(img/a.png)") +
                          Rule("modeparts", "background-image: url(img/a.png)") +
                          Rule("sized", "width: 100; background-image: url(img/a.png)") +
                          Rule("reverse", "background-image: url(img/a.png); width: 100") +
                          Rule("checked", "background-image: url('img/a.png')", ":checked") +
                          Rule("hover", "background-image: url(img/b.png)", ":hover") +
                          Rule("hover", "background-image: url(img/a.png)") +
                          Rule("rows", "background-image: url(img/b.png)", ":row-separator") +
                          Rule("missing", "background-image: url(img/none.png)") +
                          Rule("notaurl", "background-image: img/a.png");
  ASSERT_TRUE(skin.Load(Role("main.window", "window") + "," + Role("state", "play-state") + "," +
                            Role("mode", "play-mode") + "," +
                            "{ \"id\": \"modeparts\", \"kind\": \"play-mode\", \"parts\": "
                            "{ \"shuffle\": \"x\" } }",
                        css))
      << WideToUtf8(skin.pkg.error);
  EXPECT_TRUE(skin.pkg.error.empty());  // the missing image's text is gone after a good load

  // A plain background of a play-state goes to the Stopped slot instead of Normal. For a play-mode
  // it is Sequential, unless the role has parts, in which case it stays Normal.
  EXPECT_NE(skin.Visual("state").images[VisualState::Stopped], nullptr);
  EXPECT_EQ(skin.Visual("state").images[VisualState::Normal], nullptr);
  EXPECT_NE(skin.Visual("mode").images[VisualState::Sequential], nullptr);
  EXPECT_NE(skin.Visual("modeparts").images[VisualState::Normal], nullptr);

  struct Size {
    const char* id;
    int32_t imageWidth, imageHeight, width, height;
  };
  // For "sized" the width of 100 is already set when the 40x20 picture arrives, so only the height
  // is taken from it. For "reverse" the picture comes first, and the later width changes the image
  // width to 100 as well. A :checked picture records its own size but leaves the visual at 0x0. A
  // value without url() is ignored.
  const Size sizes[] = {
      {"sized", 40, 20, 100, 20}, {"reverse", 100, 20, 100, 20}, {"checked", 40, 20, 0, 0},
      {"hover", 40, 20, 8, 6},  // the hover image came first and sized it
      {"rows", 0, 0, 0, 0},       {"missing", 0, 0, 0, 0},       {"notaurl", 0, 0, 0, 0}};
  for (const Size& s : sizes) {
    const SkinRoleVisual& v = skin.Visual(s.id);
    EXPECT_EQ(v.images.imageWidth, s.imageWidth) << s.id;
    EXPECT_EQ(v.images.imageHeight, s.imageHeight) << s.id;
    EXPECT_EQ(v.width, s.width) << s.id;
    EXPECT_EQ(v.height, s.height) << s.id;
  }
  EXPECT_NE(skin.Visual("checked").images[VisualState::Checked], nullptr);
  EXPECT_NE(skin.Visual("rows").rowSeparatorImage, nullptr);
  // The row separator has a member of its own and is not among the state images.
  EXPECT_EQ(skin.Visual("rows").images.FirstAvailable(), nullptr);
  EXPECT_EQ(skin.Visual("missing").images.FirstAvailable(), nullptr);

  const std::shared_ptr<PixelImage>& a = skin.Visual("sized").images[VisualState::Normal];
  ASSERT_NE(a, nullptr);
  // The picture keeps its decoded width although the visual is 100 wide.
  EXPECT_EQ(a->width, 40);
  EXPECT_TRUE(a->keepTextureWhileAlive);
  EXPECT_TRUE(a->dropPixelsAfterUpload);
}

// Rules that name the same file must get the same image object, except where a visual needs
// altered pixels.
TEST(SkinPackageVisualsTest, OnePictureNamedByManyRulesIsDecodedOnce) {
  SkinFixture skin;
  const ztest::RgbaPicture photo = ztest::MakePhotograph(64, 64, 3);
  skin.Write("big.png", ztest::EncodePng(photo, ztest::PngVariant::Rgba8));
  std::string roles =
      Role("main.window", "window") + "," + "{ \"id\": \"tinted\", \"kind\": \"play-mode\" }";
  std::string css = Rule("tinted", "color: #000000; background-image: url(big.png)");
  // Odd numbers use the :hover slot and even ones Normal, so the sharing is checked across states
  // too.
  for (int i = 0; i < 50; ++i) {
    css += Rule("v" + std::to_string(i), "background-image: url(big.png)", i % 2 ? ":hover" : "");
  }
  ASSERT_TRUE(skin.Load(roles, css));
  // Comparing addresses against the first visual shows sharing; equal contents would not.
  const PixelImage* first = skin.Visual("v0").images[VisualState::Normal].get();
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 50; ++i) {
    const VisualState state = i % 2 ? VisualState::Hover : VisualState::Normal;
    EXPECT_EQ(skin.Visual("v" + std::to_string(i)).images[state].get(), first) << i;
  }
  // The play-mode tint went into a copy: the shared picture keeps its pixels.
  const PixelImage* tinted = skin.Visual("tinted").images[VisualState::Sequential].get();
  ASSERT_NE(tinted, nullptr);
  EXPECT_NE(tinted, first);
  // The black tint turns the first byte into 0. The check on expected[0] below makes sure that
  // byte was not 0 in the photograph already.
  EXPECT_EQ(tinted->pixels[0], 0);
  const std::vector<uint8_t> expected = ztest::PremultipliedBgra(photo);
  EXPECT_NE(expected[0], 0);
  // Compares the whole buffer, so a tint applied to the shared picture anywhere would show.
  EXPECT_EQ(std::vector<uint8_t>(first->pixels, first->pixels + expected.size()), expected);
  EXPECT_TRUE(skin.pkg.styleImages.empty());  // the sharing ends with the build
}

// The flag belongs to the image, not to the visual, so one breathing visual decides for everyone
// who shares its pictures.
TEST(SkinPackageVisualsTest, BreathingVisualsKeepTheirImagesPixelsAfterUpload) {
  SkinFixture skin;
  skin.Write("a.png", ztest::EncodePng(ztest::MakePhotograph(8, 8, 1), ztest::PngVariant::Rgba8));
  skin.Write("b.png", ztest::EncodePng(ztest::MakePhotograph(8, 8, 2), ztest::PngVariant::Rgba8));
  const std::string roles = Role("main.window", "window") + "," + Role("main.play", "button") +
                            "," + Role("main.stop", "button");
  const std::string css = Rule("main.play", "background-image: url(a.png); --hover-breathe: on") +
                          Rule("main.play", "background-image: url(b.png)", ":hover") +
                          Rule("main.stop", "background-image: url(a.png)") +
                          Rule("main.window", "background-image: url(b.png)");
  ASSERT_TRUE(skin.Load(roles, css));
  ASSERT_TRUE(skin.Visual("main.play").hoverBreathe);
  for (VisualState s : {VisualState::Normal, VisualState::Hover}) {
    const auto& image = skin.Visual("main.play").images[s];
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->dropPixelsAfterUpload);  // also for "main.stop" and the window, sharing
  }
  // Written between the loads; a.png and b.png are still in the folder.
  skin.Write("c.png", ztest::EncodePng(ztest::MakePhotograph(8, 8, 3), ztest::PngVariant::Rgba8));
  ASSERT_TRUE(skin.Load(roles, css + Rule("main.stop", "background-image: url(c.png)", ":hover")));
  // Only main.stop uses c.png, and it does not breathe, so these pixels may go after the upload.
  EXPECT_TRUE(skin.Visual("main.stop").images[VisualState::Hover]->dropPixelsAfterUpload);
}

TEST(SkinPackageVisualsTest, ASkinWithoutRolesOrVisualsFails) {
  SkinPackage pkg;
  EXPECT_FALSE(pkg.FinishLoad());
  // The error is the failure text made from a key, not a sentence for display.
  EXPECT_EQ(WideToUtf8(pkg.error), MakeFailure("error.skin.roles_missing"));
  EXPECT_FALSE(pkg.loaded);

  // Stylesheet rules alone are enough.
  pkg.sheet.Parse(Rule("x", "left: 3"));
  EXPECT_TRUE(pkg.FinishLoad());
  EXPECT_EQ(pkg.FindVisual("x")->x, 3);
}

}  // namespace
