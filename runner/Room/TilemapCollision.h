// Collision against the tiles of one tilemap element: a point, a rectangle,
// an ellipse (in its box), a line or an instance placed somewhere. A map is
// found by element id in the layer builtins' target room; its origin is the
// element's position plus its layer's offsets. A cell's word is ANDed with
// the map's mask and the global tile mask; index 0, an index or frame the
// tileset does not have, or a frame-table entry of 0 is an empty cell.
//
// Without precision a non-empty cell is a full square (an ellipse or a line
// meets it by the sprite code's integer-point tests against the cell's
// rectangle). With it, the tile's pixels are read from frame 0 of the
// collision sprite (the map's own, else the tileset's), laid out like the
// tileset's image, through the tile's corners as mirror, flip and rotate
// turn them.
//
// Each routine answers at the first hit, appending the tilemap reference to
// the list (when given) once. Maps whose cells are still packed in the game
// data hit nothing. NaN or infinite coordinates hit nothing.
//
// Main thread only.
#pragma once

#include <cstdint>

class CDS_List;
class CInstance;
class CBackground;

// The type code of a tilemap reference.
constexpr uint32_t kRefTypeTilemap = 0x0100000C;

bool Tilemap_PointPlace(float x, float y, int32_t tilemapId, CDS_List* list);
bool Tilemap_CollisionRect(float x1, float y1, float x2, float y2, int32_t tilemapId, CDS_List* list, bool precise);
// The ellipse inside the box (x1, y1)-(x2, y2).
bool Tilemap_CollisionEllipse(float x1, float y1, float x2, float y2, int32_t tilemapId, CDS_List* list,
                              bool precise);
bool Tilemap_CollisionLine(float x1, float y1, float x2, float y2, int32_t tilemapId, CDS_List* list, bool precise);
// The instance as if it stood at (x, y); its position and box are restored
// on every exit.
bool Tilemap_InstancePlace(CInstance* instance, float x, float y, int32_t tilemapId, CDS_List* list, bool precise);

// The source corners (x, y pairs) in the collision sprite of image tile
// number tile, in the order (left, top), (right, top), (right, bottom),
// (left, bottom), changed by the word's mirror, flip and rotate bits in that
// order. tilesPerRow must be above 0.
void Tilemap_TileCorners(const CBackground* tileset, int32_t tilesPerRow, int32_t tile, uint32_t word,
                         float corners[8]);
