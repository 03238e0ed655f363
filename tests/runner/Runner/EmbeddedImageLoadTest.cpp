// The second pass reads the EMBI chunk into the embedded-image table; a chunk
// of another version fails the load.
#include "WadTestSupport.h"
#include "runner/Graphics/TextureTable.h"

namespace wad_test {
namespace {

// Writes a file with two texture-page entries and two embedded images, loads it with both passes,
// and checks lookups by name and the pointers into the loaded image. The chunk version is a
// parameter, so the same file also serves the refused load.
class EmbeddedImageLoadTest : public WadTest {
protected:
    void TearDown() override {
        // Table entries point into the image, so the table goes before the base fixture cleans up.
        EmbeddedImage_Free();
        WadTest::TearDown();
    }
    static std::vector<uint8_t> File(uint32_t version, datafile::FileLayout* layout) {
        datafile::DataFileWriter w;
        w.AddGeneral(Header());
        w.AddTexturePages({datafile::TexturePageEntry{}, datafile::TexturePageEntry{}});
        // The first image refers to page entry 1, the second to none, which loads as a null entry.
        w.AddEmbeddedImages({{std::string("a_fallbacktexture"), 1}, {std::string("plain"), std::nullopt}}, version);
        w.AddStrings();
        return w.Finish(layout);
    }
};

TEST_F(EmbeddedImageLoadTest, TheTableNamesEntriesInTheImage) {
    ConsoleCapture capture;
    datafile::FileLayout layout;
    ASSERT_TRUE(BothPasses(File(1, &layout))) << capture.Errors();
    ASSERT_EQ(EmbeddedImage_Count(), 2);
    const EmbeddedImage* fallback = EmbeddedImage_FindFallback();
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->name, "a_fallbacktexture");
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(fallback->entry), image.data() + layout.Find(datafile::TAG_TPAG)->records[1]);
    const EmbeddedImage* plain = EmbeddedImage_Find("plain", false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->entry, nullptr);
    // "lai" lies inside "plain": the true flag accepts a partial name, false needs the whole one.
    EXPECT_EQ(EmbeddedImage_Find("lai", true), plain);
    EXPECT_EQ(EmbeddedImage_Find("lai", false), nullptr);
}

TEST_F(EmbeddedImageLoadTest, AnotherVersionFailsTheLoad) {
    ConsoleCapture capture;
    datafile::FileLayout layout;
    EXPECT_FALSE(BothPasses(File(2, &layout)));
    EXPECT_NE(capture.Errors().find("EMBI: version 2 is not 1"), std::string::npos) << capture.Errors();
    EXPECT_EQ(EmbeddedImage_Count(), 0);
}

}  // namespace
}  // namespace wad_test
