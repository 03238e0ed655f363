// Enumeration values of the OpenAL-style layer: the OpenAL 1.1 values plus
// the layer's own states, parameters and formats.
#pragma once

#include <cstdint>

using ALenum = int32_t;
using ALuint = uint32_t;
using ALint = int32_t;

// Errors.
constexpr ALenum AL_NO_ERROR = 0;
constexpr ALenum AL_INVALID_NAME = 0xA001;
constexpr ALenum AL_INVALID_ENUM = 0xA002;
constexpr ALenum AL_INVALID_VALUE = 0xA003;
constexpr ALenum AL_INVALID_OPERATION = 0xA004;
constexpr ALenum AL_OUT_OF_MEMORY = 0xA005;

// Source parameters.
constexpr ALenum AL_SOURCE_RELATIVE = 0x202;
constexpr ALenum AL_CONE_INNER_ANGLE = 0x1001;
constexpr ALenum AL_CONE_OUTER_ANGLE = 0x1002;
constexpr ALenum AL_PITCH = 0x1003;
constexpr ALenum AL_POSITION = 0x1004;
// The same number as ALC_DEVICE_SPECIFIER. One is a source or listener-style parameter and the
// other a device query, so the number has a meaning only together with the call that takes it.
constexpr ALenum AL_DIRECTION = 0x1005;
constexpr ALenum AL_VELOCITY = 0x1006;
constexpr ALenum AL_LOOPING = 0x1007;
constexpr ALenum AL_BUFFER = 0x1009;
constexpr ALenum AL_GAIN = 0x100A;
constexpr ALenum AL_MIN_GAIN = 0x100D;
constexpr ALenum AL_MAX_GAIN = 0x100E;
constexpr ALenum AL_SOURCE_STATE = 0x1010;
constexpr ALenum AL_BUFFERS_QUEUED = 0x1015;
constexpr ALenum AL_BUFFERS_PROCESSED = 0x1016;
constexpr ALenum AL_LOOP_START_SECONDS = 0x1018;
constexpr ALenum AL_LOOP_END_SECONDS = 0x1019;
constexpr ALenum AL_PENDING_TARGET_STATE = 0x101C;
constexpr ALenum AL_REFERENCE_DISTANCE = 0x1020;
constexpr ALenum AL_ROLLOFF_FACTOR = 0x1021;
constexpr ALenum AL_CONE_OUTER_GAIN = 0x1022;
constexpr ALenum AL_MAX_DISTANCE = 0x1023;
constexpr ALenum AL_SEC_OFFSET = 0x1024;
constexpr ALenum AL_SAMPLE_OFFSET = 0x1025;
constexpr ALenum AL_BYTE_OFFSET = 0x1026;
constexpr ALenum AL_SOURCE_TYPE = 0x1027;
constexpr ALenum AL_SOURCE_BUS = 0x102A;
constexpr ALenum AL_SOURCE_STREAM = 0x102B;
// A second name for 0x102B: one switch cannot hold both as case labels, since duplicate values do
// not compile. The same goes for the two aliases below.
constexpr ALenum AL_SOURCE_BUFFER_QUEUE = AL_SOURCE_STREAM;
constexpr ALenum AL_SOURCE_SYNC_PARENT = 0x102C;
constexpr ALenum AL_SYNC_SOURCE = AL_SOURCE_SYNC_PARENT;
constexpr ALenum AL_SOURCE_RECORD_PROCESSED = 0x102D;
constexpr ALenum AL_BUFFER_NOTIFICATIONS = AL_SOURCE_RECORD_PROCESSED;
constexpr ALenum AL_SOURCE_DOPPLER_SCALE = 0xC000;
constexpr ALenum AL_DISTANCE_MODEL = 0xD000;
constexpr ALenum AL_SOURCE_PANNING_OFF = 0xE000;

// Source states.
constexpr ALenum AL_INITIAL = 0x1011;
constexpr ALenum AL_PLAYING = 0x1012;
constexpr ALenum AL_PAUSED = 0x1013;
constexpr ALenum AL_STOPPED = 0x1014;
// Not next to the states above, which run from 0x1011 to 0x1014, so a range test on those would
// miss this state and AL_STOPPING. StreamsReady waits for the data of a pending source just as for
// a playing one.
constexpr ALenum AL_PENDING = 0x101A;
constexpr ALenum AL_STOPPING = 0x101B;

// Source types.
constexpr ALenum AL_STATIC = 0x1028;
constexpr ALenum AL_STREAMING = 0x1029;
constexpr ALenum AL_UNDETERMINED = 0x1030;

// Distance models.
constexpr ALenum AL_NONE = 0;
// The models run without a gap from 0xD001 to 0xD008, but AL_NONE is 0 and lies outside that run,
// so a range check has to admit it separately.
constexpr ALenum AL_INVERSE_DISTANCE = 0xD001;
constexpr ALenum AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr ALenum AL_LINEAR_DISTANCE = 0xD003;
constexpr ALenum AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr ALenum AL_EXPONENT_DISTANCE = 0xD005;
constexpr ALenum AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
constexpr ALenum AL_INVERSE_DISTANCE_FADING = 0xD007;
constexpr ALenum AL_EXPONENT_DISTANCE_FADING = 0xD008;
// Equal to the highest model, not a model of its own. A model added at 0xD009 must move this value
// with it, or a check against the upper bound would refuse it.
constexpr ALenum AL_LAST_DISTANCE_MODEL = 0xD008;

// Buffer formats.
constexpr ALenum AL_FORMAT_MONO8 = 0x1100;
constexpr ALenum AL_FORMAT_MONO16 = 0x1101;
constexpr ALenum AL_FORMAT_STEREO8 = 0x1102;
constexpr ALenum AL_FORMAT_STEREO16 = 0x1103;
constexpr ALenum AL_FORMAT_QUAD8 = 0x1204;
constexpr ALenum AL_FORMAT_QUAD16 = 0x1205;
constexpr ALenum AL_FORMAT_QUAD32 = 0x1206;
// This value and the three below need more than 16 bits: kept in a uint16_t, 0x10010 would turn
// into 0x0010.
constexpr ALenum AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr ALenum AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr ALenum AL_FORMAT_MONO_DOUBLE = 0x10012;
constexpr ALenum AL_FORMAT_STEREO_DOUBLE = 0x10013;

// Further output formats: rear, 5.1, 6.1 and 7.1.
constexpr ALenum AL_FORMAT_REAR8 = 0x1207;
// Each layout takes three values, for 8, 16 and 32 bits. The run continues from the quad formats,
// so 0x1204 to 0x1212 has no gaps.
constexpr ALenum AL_FORMAT_REAR16 = 0x1208;
constexpr ALenum AL_FORMAT_REAR32 = 0x1209;
constexpr ALenum AL_FORMAT_51CHN8 = 0x120A;
constexpr ALenum AL_FORMAT_51CHN16 = 0x120B;
constexpr ALenum AL_FORMAT_51CHN32 = 0x120C;
constexpr ALenum AL_FORMAT_61CHN8 = 0x120D;
constexpr ALenum AL_FORMAT_61CHN16 = 0x120E;
constexpr ALenum AL_FORMAT_61CHN32 = 0x120F;
constexpr ALenum AL_FORMAT_71CHN8 = 0x1210;
constexpr ALenum AL_FORMAT_71CHN16 = 0x1211;
constexpr ALenum AL_FORMAT_71CHN32 = 0x1212;

// Listener parameter.
constexpr ALenum AL_ORIENTATION = 0x100F;

// Device queries.
constexpr ALenum ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr ALenum ALC_CAPTURE_SAMPLES = 0x312;
constexpr ALenum ALC_DEVICE_SPECIFIER = 0x1005;
