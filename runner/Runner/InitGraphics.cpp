#include "runner/Graphics/AppSurface.h"
#include "runner/Graphics/EmbeddedImages.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Room/Background.h"
#include "runner/Code/Console.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Runner/GameFile.h"
#include "runner/Runner/General.h"

bool Runner_InitGraphics(void* window) {
    g_DebugConsole->Output("GR_D3D_Init()\n");
    if (!Graphics::InitGraphics(window, static_cast<int>(g_General.windowWidth), static_cast<int>(g_General.windowHeight),
                                g_General.infoFlags))
        return false;
    // The window's size is the first size applied to the drawing.
    g_AppSurfaceDrawingWidth = static_cast<int32_t>(g_General.windowWidth);
    g_AppSurfaceDrawingHeight = static_cast<int32_t>(g_General.windowHeight);
    // Game-file pages become texture-table records; the built-in images are
    // recorded so that their bytes are never freed.
    Texture_SetPageCreator(GR_Texture_CreatePage);
    TextureGroup_Install();
    EmbeddedImages_Init(EmbeddedImages_BuiltIn());
    // Tileset pages get their device textures here; sprite frames from the
    // game file draw from their texture pages, made resident on first use.
    g_DebugConsole->Output("Tileset_InitTextures()\n");
    Background_PrepareTextures();
    g_DebugConsole->Output("Sprite_InitTextures()\n");
    return true;
}
