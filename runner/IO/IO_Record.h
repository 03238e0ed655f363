// Input recording and playback.
//
// The input recorder records, step by step, the parts of the input state a
// flag word chooses (bit 0 device 0; bit 1 all ten devices, winning over
// bit 0; bit 2 the keyboard) into a grow buffer, after the random
// generator's state, and saves it zlib-compressed in the save area. A saved
// recording loads back (bundle area first, then the save area) and replays,
// replacing the live input step by step; its end queues the System Event
// (async kind 75) "debug_input_playback_stopped".
//
// Recording format (little-endian, inside the compression): s32 20833;
// u32 seed, u32 generator index, 64 u32 state words (the generator's 16, then
// 48 zeros); s32 reserved 0; s32 frame count; s32 flags; the header text as
// a buffer string. Then one frame per step: per device x, y, last button,
// held button, for buttons 1-5 down, released, pressed, wheel up, wheel
// down (s32 each); with the keyboard last key, held key, u32 last
// character, s32 n (the change of the typed length) and n u32 characters
// when n > 0, for keys 0-255 down, released, pressed, and the three any-key
// flags.
//
// Recordings are read as hostile input: at most kIORecordingMaxSize bytes
// are inflated; a frame that would read past the end ends playback as the
// end does; a length change below the typed length clamps at 0; characters
// past 1024 are cut and code points that are surrogates or beyond U+10FFFF
// become U+FFFD; key, button and flag values outside their ranges are
// ignored.
//
// The raw input file ("-record" / "-playback") holds the whole current state
// of every frame, kIORawRecordSize bytes a record, uncompressed.
//
// Every message goes to the debug console. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t kIORecordingVersion = 20833;
constexpr int32_t kIORecordFlagDevice0 = 1;
constexpr int32_t kIORecordFlagAllDevices = 2;
constexpr int32_t kIORecordFlagKeyboard = 4;
constexpr uint32_t kIORecordingMaxSize = 256u << 20;
constexpr int32_t kIORawRecordSize = 5138;

void IO_Record_Start(int32_t flags);
void IO_Record_Frame();
void IO_Record_Save(const char* fileName);
bool IO_Playback_Load(const char* fileName);
// The same from bytes in memory (the runner's -inputplayback file and the
// fuzz target); name is used in messages.
bool IO_Playback_LoadBytes(const uint8_t* bytes, int32_t size, const char* name);
void IO_Playback_Start();
void IO_Playback_Frame();

bool IO_Record_IsRecording();
bool IO_Playback_IsPlaying();
int32_t IO_Record_FrameCount();
// The recording's header text (set by a load, or before a recording starts;
// null for none).
void IO_Record_SetText(const char* text);
const char* IO_Record_GetText();
// The recording under way as compressed file bytes, without ending it
// (null when none); *size their count. VN_FREE them.
uint8_t* IO_Record_CompressedBytes(int32_t* size);
// Ends both modes and deletes both buffers (a new game, tests).
void IO_Record_Reset();

// The per-frame input source of step 7 of IO_StartFrame: while one is
// installed it runs in place of the recorder's playback (a harness that
// scripts input per frame); recording still follows it. Null: playback.
void IO_SetFrameInputSource(void (*source)());

// The writers an input source uses on the current state (after the
// roll-over). Values outside their ranges are ignored.
void IO_Input_SetKey(int32_t key, bool down, bool pressed, bool released);
void IO_Input_SetButton(int32_t device, int32_t button, bool down, bool pressed, bool released);
void IO_Input_SetDevicePosition(int32_t device, int32_t x, int32_t y);
// Appends characters to the pending typed text (seen from the next step);
// code 8 removes the last one.
void IO_Input_Type(const uint32_t* characters, int32_t count);

// The gamepad poll of step 5 (null: none).
void IO_SetGamepadPoll(void (*poll)());

// The raw input file: opened by IO_Init from g_RecordFile / g_PlaybackFile
// (playback wins), closed by IO_End.
void IO_Raw_Open();
void IO_Raw_Close();
// Playing back a raw file: reads this frame's record into the current state
// unless the file is exhausted; true while the mode is on (the live input is
// skipped).
bool IO_Raw_PlaybackFrame();
// Recording a raw file: writes the current state as one record and flushes.
void IO_Raw_RecordFrame();
// One record from bytes into the current state (the fuzz target); false when
// size is not one record.
bool IO_Raw_ApplyRecord(const uint8_t* bytes, int32_t size);
bool IO_Raw_IsPlaying();
