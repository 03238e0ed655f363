// Drawing sequence elements: the element's own transform, the walk over the
// sequence's tracks with their evaluation nodes, and the drawer of each
// visual track kind. The track path and the clip-mask depth are globals the
// drawers keep balanced on every exit.
//
// Main thread only.
#pragma once

#include <cstdint>

struct CLayer;
struct CLayerSequenceElement;
struct CSequence;
class CSequenceBaseTrack;
struct TrackEvalNode;

void Element_DrawSequence(const float area[4], CLayer* layer, CLayerSequenceElement* element);
void Sequence_DrawRoot(const float area[4], CLayer* layer, CLayerSequenceElement* element, TrackEvalNode* nodes,
                       float head, float previousHead, int32_t direction, CSequence* sequence, bool nested);
// The walk over a sibling list of tracks from first (sub-tracks), each with
// the next evaluation node; Sequence_DrawRoot walks the sequence's own list.
void Sequence_DrawTracks(const float area[4], CLayer* layer, CLayerSequenceElement* element, TrackEvalNode* nodes,
                         float head, float previousHead, int32_t direction, CSequenceBaseTrack* first,
                         CSequence* sequence);

// The track drawers, each for one track and its node.
#define VN_TRACK_DRAWER(name)                                                                                    \
    void name(const float area[4], CLayer* layer, CLayerSequenceElement* element, TrackEvalNode* node, float head, \
              float previousHead, int32_t direction, CSequenceBaseTrack* track, CSequence* sequence)
VN_TRACK_DRAWER(Track_DrawGraphic);
VN_TRACK_DRAWER(Track_DrawSequence);
VN_TRACK_DRAWER(Track_DrawClipMask);
VN_TRACK_DRAWER(Track_DrawInstance);
VN_TRACK_DRAWER(Track_DrawParticles);
VN_TRACK_DRAWER(Track_DrawText);
#undef VN_TRACK_DRAWER

// The colour (red low byte) and alpha a node gives under the element's blend
// and alpha; alpha is limited to at most 1.
void SequenceNode_Colour(const TrackEvalNode* node, const CLayerSequenceElement* element, uint32_t* colour,
                         float* alpha);
// The frame a graphic track's keyframe (its frame and length) shows of its
// sprite at head (-1: none).
struct CSprite;
int32_t Track_GraphicFrame(const CSprite* sprite, float keyFrame, float keyLength, const TrackEvalNode* node,
                           float head, float previousHead, const CSequence* parent);

// The track path.
void SequencePath_Push(const void* entry);
void SequencePath_Pop();
int32_t SequencePath_Depth();
const void* const* SequencePath_Entries();
// The nesting depth of clip masks being drawn.
int32_t Sequence_MaskDepth();

// What the track drawers hand to other modules: a recorded particle system
// drawn with a colour and alpha, a framed text, the default draw of an
// instance. Null: nothing is drawn. The defaults call the layer drawers'
// particle hooks, Text_DrawFramed and the sprite's instance draw.
struct SequenceDrawHooks {
    void (*drawParticleSystem)(int32_t systemId, uint32_t colour, float alpha);
    void (*drawFramedText)(const char* text, int32_t font, uint32_t colour, float alpha, int32_t frameWidth,
                           int32_t frameHeight, uint32_t alignment, bool wrap, int32_t wrapMode, float charSpacing,
                           float lineSpacing, float paragraphSpacing, void* fontEffect, uint8_t flags);
    // The draw of an instance without a Draw event.
    void (*drawInstanceDefault)(class CInstance* instance);
};
extern const SequenceDrawHooks kSequenceDrawDefaults;
extern SequenceDrawHooks g_SequenceDrawHooks;
