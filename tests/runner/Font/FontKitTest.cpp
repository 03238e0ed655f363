// The font builtins as compiled game code calls them through the kit: a font
// of a data file (font_exists, font_delete and its error), and the
// localisation flow in small: add a font file, read its size, measure a line
// and the ink of a text drawn on a surface, delete it, again at other sizes;
// the font table and the memory in use come back to where they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/Nursery.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Function/Function_Font.h"
#include "runner/Function/Function_Resource.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Script/CompiledGameTables.h"
#include "runner/Variable/JSObject.h"
#include "tests/runner/Font/FontFileSupport.h"
#include "tests/support/CompiledWorld.h"
#include "tools/datafile/DataFileWriter.h"

namespace font_kit {

VNL_UNIT();
VNL_BUILTIN(font_add, "font_add");
VNL_BUILTIN(font_exists, "font_exists");
VNL_BUILTIN(font_delete, "font_delete");
VNL_BUILTIN(font_get_size, "font_get_size");
VNL_BUILTIN(draw_set_font, "draw_set_font");
VNL_BUILTIN(string_height, "string_height");
VNL_BUILTIN(surface_create, "surface_create");
VNL_BUILTIN(surface_set_target, "surface_set_target");
VNL_BUILTIN(surface_reset_target, "surface_reset_target");
VNL_BUILTIN(surface_free, "surface_free");
VNL_BUILTIN(surface_getpixel_ext, "surface_getpixel_ext");
VNL_BUILTIN(draw_clear_alpha, "draw_clear_alpha");
VNL_BUILTIN(draw_text, "draw_text");
VNL_STRING(sans, "fonts/sans.ttf");
VNL_STRING(mg, "Mg");
VNL_STRING(hexn, "HEXN");

// function fk_delete_twice(f) { var a = font_exists(f); font_delete(f);
//   var b = font_exists(f); font_delete(f); return [a, b]; }
VNL_SCRIPT(fk_delete_twice) {
    vnl::Local a = VNL_CALL(font_exists, VNL_ARG(0));
    VNL_CALL(font_delete, VNL_ARG(0));
    vnl::Local b = VNL_CALL(font_exists, VNL_ARG(0));
    VNL_CALL(font_delete, VNL_ARG(0));
    VNL_RETURN(vnl::Array(self, a, b));
}

// function fk_measure(size) { var f = font_add("fonts/sans.ttf", size, false, false, 32, 127);
//   var s = font_get_size(f); draw_set_font(f); var lh = string_height("Mg");
//   var surf = surface_create(48, 32); surface_set_target(surf); draw_clear_alpha(0, 0);
//   draw_text(0, 0, "HEXN"); surface_reset_target(); var top = -1, bottom = -1;
//   for (var y = 0; y < 32; y++) for (var x = 0; x < 48; x++)
//     if ((surface_getpixel_ext(surf, x, y) >> 24) > 110) { if (top < 0) top = y; bottom = y; }
//   surface_free(surf); draw_set_font(-1); font_delete(f); return [s, lh, bottom - top + 1]; }
VNL_SCRIPT(fk_measure) {
    vnl::Local f = VNL_CALL(font_add, str_sans, VNL_ARG(0), false, false, 32, 127);
    vnl::Local s = VNL_CALL(font_get_size, f);
    VNL_CALL(draw_set_font, f);
    vnl::Local lh = VNL_CALL(string_height, str_mg);
    vnl::Local surf = VNL_CALL(surface_create, 48, 32);
    VNL_CALL(surface_set_target, surf);
    VNL_CALL(draw_clear_alpha, 0, 0);
    VNL_CALL(draw_text, 0, 0, str_hexn);
    VNL_CALL(surface_reset_target);
    vnl::Local top = -1, bottom = -1;
    for (vnl::Local y = 0; vnl::Less(y, 32); vnl::Inc(y)) {
        for (vnl::Local x = 0; vnl::Less(x, 48); vnl::Inc(x)) {
            if (vnl::Greater(vnl::ShiftRight(VNL_CALL(surface_getpixel_ext, surf, x, y), 24), 110)) {
                if (vnl::Less(top, 0)) top = y;
                bottom = y;
            }
        }
    }
    VNL_CALL(surface_free, surf);
    VNL_CALL(draw_set_font, -1);
    VNL_CALL(font_delete, f);
    VNL_RETURN(vnl::Array(self, s, lh, vnl::Add(vnl::Sub(bottom, top), 1)));
}

VNL_SCRIPT_ROWS(font_kit, VNL_ROW_SCRIPT(fk_delete_twice), VNL_ROW_SCRIPT(fk_measure));

}  // namespace font_kit

namespace {

int64_t MemoryInUse() {
    Nursery_Release();
    GC_CollectAll();
    return MemoryManager::GetHeapBytes() - MemoryManager::GetPoolBytes() - ValueCell_GetFreeBytes();
}

class FontKitTest : public font_file_test::FontFileTest {
protected:
    void SetUp() override {
        FontFileTest::SetUp();
        Graphics::ResetRenderTargets();
        CompiledWorld_Begin();
        JS_RegisterBuiltins();
        Builtins_RegisterGraphic();
        Builtins_RegisterResource();
        const vnl::Unit* const units[] = {&font_kit::kUnit};
        std::string problems;
        ASSERT_TRUE(tables_.Build(units, 1, &problems)) << problems;
        tables_.Fill(&descriptor_);
        std::vector<ScriptChunkEntry> entries;
        for (int32_t i = 0; i < font_kit::kUnit.rowCount; ++i) entries.push_back({font_kit::kRows[i].name, uint32_t(i)});
        CompiledWorld_Link(&descriptor_, image_, entries);
        g_ErrorsSuppressed = 0;
        RValue_NewStruct(&self_);
        GC_PushRoot(self_.pObj);
        Bundle("fonts/sans.ttf", font_file_test::DejaVu("DejaVuSans.ttf"));
    }
    void TearDown() override {
        GC_PopRoots(g_GCRootStack.depth);
        RValue_FreeIfCounted(&self_);
        GR_Surface_FreeAll();
        Graphics::ResetRenderTargets();
        GR_Text_SetFont(-1);
        CompiledWorld_End();
        FontFileTest::TearDown();
    }
    CInstance* Self() { return ScriptCall_Instance(self_.pObj); }
    // The script's array result as numbers, or the message it raised.
    std::vector<double> Run(CompiledScriptFn fn, std::vector<vnl::Local> values, std::string* raised) {
        std::vector<RValue*> pointers;
        for (vnl::Local& v : values) pointers.push_back(&v);
        vnl::Local result;
        try {
            fn(Self(), Self(), result, int32_t(pointers.size()), pointers.data());
        } catch (QXVNLException& e) {
            const RValue* m = e.value.pObj != nullptr ? e.value.pObj->FindVariable("message") : nullptr;
            *raised = m != nullptr ? Arg_GetString(1, m, 0) : "<no message>";
            return {};
        }
        std::vector<double> out;
        const RValue& r = result;
        if (RValue_Kind(&r) == VALUE_ARRAY)
            for (int32_t i = 0; i < r.pRefArray->length; ++i) out.push_back(Arg_GetReal(1, &r.pRefArray->items[i], 0));
        return out;
    }

    vnl::GameTables tables_;
    QXCDescriptor descriptor_{};
    ImageBuilder image_;
    RValue self_{};
    std::vector<uint8_t> file_;
};

TEST_F(FontKitTest, ADataFileFontIsDeletedOnceAndThenRaises) {
    datafile::DataFileWriter w(17);
    w.AddTexturePages(std::vector<datafile::TexturePageEntry>(1));
    datafile::FontRecord r;
    r.name = std::string("fnt_main");
    r.faceName = std::string("Main");
    r.entry = 0;
    datafile::FontGlyphRecord g;
    g.ch = 'A';
    g.w = g.h = 4;
    g.shift = 5;
    r.glyphs = {g};
    w.AddFonts({r});
    w.AddStrings();
    file_ = w.Finish();
    for (size_t at = datafile::FORM_HEADER_SIZE; at + datafile::CHUNK_HEADER_SIZE <= file_.size();) {
        uint32_t tag, size;
        std::memcpy(&tag, file_.data() + at, 4);
        std::memcpy(&size, file_.data() + at + 4, 4);
        if (tag == datafile::TAG_FONT) {
            ASSERT_TRUE(Font_Load(file_.data() + at + 8, size, file_.data(), file_.size(), 17));
        }
        at += datafile::CHUNK_HEADER_SIZE + size;
    }
    ASSERT_TRUE(Font_Exists(0));
    std::string raised;
    std::vector<double> got = Run(font_kit::vnl_Script_fk_delete_twice, {vnl::Local(0)}, &raised);
    EXPECT_TRUE(got.empty()) << "the second delete raises";
    EXPECT_EQ(raised, "Trying to delete non-existing font.");
    EXPECT_FALSE(Font_Exists(0));
    EXPECT_EQ(Font_Number(), 1) << "the slot stays, empty";
}

TEST_F(FontKitTest, LocalisationFlowMeasuresAndGivesEverythingBack) {
    const int32_t fonts = Font_Number();
    std::string raised;
    const double sizes[] = {12, 18, 12, 24, 12, 18, 12, 24};
    std::vector<std::vector<double>> seen;
    int64_t after[8] = {};
    for (int i = 0; i < 8; ++i) {
        seen.push_back(Run(font_kit::vnl_Script_fk_measure, {vnl::Local(sizes[i])}, &raised));
        ASSERT_EQ(seen.back().size(), 3u) << raised << DebugText();
        EXPECT_EQ(seen.back()[0], sizes[i]);
        EXPECT_EQ(Font_Number(), fonts + i + 1) << "a deleted slot is not reused";
        EXPECT_EQ(Font_Exists(fonts + i), false);
        after[i] = MemoryInUse();
    }
    EXPECT_EQ(seen[0], seen[2]) << "the same size measures the same";
    EXPECT_EQ(seen[0][1], 19) << "DejaVu Sans at 12 points spaces lines 19 pixels";
    EXPECT_GT(seen[1][1], seen[0][1]);
    EXPECT_GT(seen[3][2], seen[1][2]) << "larger capitals";
    EXPECT_GE(seen[0][2], 8);
    EXPECT_LE(seen[0][2], 13);
    // The first run grows what stays for the process; later runs give back
    // what they take: a font left behind would hold its file's 700 KB; the
    // table's slots grow by a few pointers per add, and its arrays and the
    // pools by a page now and then.
    for (int i = 2; i < 8; ++i) EXPECT_LT(std::llabs(after[i] - after[i - 1]), 8192) << "run " << i;
    EXPECT_LT(std::llabs(after[7] - after[1]), 16384) << after[1] << " then " << after[7];
}

}  // namespace
