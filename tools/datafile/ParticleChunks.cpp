// The particle chunks: PSEM (emitter assets with their particle types) and
// PSYS (particle-system assets naming PSEM entries).
#include "tools/datafile/DataFileWriter.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace datafile {

namespace {

// The shared header: a u32 not read, the count, one reserved offset per
// entry (0 for an empty one).
std::vector<size_t> PutEntryTable(ChunkBody& b, const std::vector<bool>& present) {
    b.U32(0);
    b.U32(uint32_t(present.size()));
    std::vector<size_t> slots;
    for (bool p : present) {
        if (p) {
            slots.push_back(b.ReserveRef());
        } else {
            b.U32(0);
            // SIZE_MAX keeps the list parallel to the entries: for present = {true, false, true}
            // it holds a slot, SIZE_MAX and a slot. Callers skip an empty entry before they use
            // its slot.
            slots.push_back(SIZE_MAX);
        }
    }
    return slots;
}

}  // namespace

size_t DataFileWriter::AddParticleEmitters(const std::vector<std::optional<ParticleEmitterAssetRecord>>& emitters) {
    ChunkBody b;
    std::vector<bool> present;
    // Presence is gathered in a pass of its own because the whole offset table precedes the
    // records, while a record's offset is known only once the ones before it are laid out.
    for (const auto& e : emitters) present.push_back(e.has_value());
    const std::vector<size_t> slots = PutEntryTable(b, present);
    for (size_t i = 0; i < emitters.size(); ++i) {
        if (!emitters[i]) {
            // Empty entries are marked too, so there is one MarkRecord call per entry, in index
            // order.
            b.MarkRecord(std::nullopt);
            continue;
        }
        const ParticleEmitterAssetRecord& e = *emitters[i];
        b.MarkRecord(b.Size());
        // Fills the slot reserved for this entry with the position where its record starts, so it
        // has to run before the first field is put.
        b.SetRef(slots[i], b.Size());
        PutText(b, e.name);
        b.U32(e.enabled ? 1 : 0);
        b.I32(e.mode);
        b.F32(e.number);
        b.U32(e.relative ? 1 : 0);
        b.F32(e.delayMin);
        b.F32(e.delayMax);
        b.I32(e.delayUnit);
        b.F32(e.intervalMin);
        b.F32(e.intervalMax);
        b.I32(e.intervalUnit);
        b.I32(e.distribution);
        b.I32(e.regionShape);
        b.F32(e.x);
        b.F32(e.y);
        b.F32(e.width);
        b.F32(e.height);
        // A constant zero word sits between the region and the sprite; dropping it would shift
        // each later field of the record.
        b.U32(0);
        b.I32(e.sprite);
        b.I32(e.shape);
        b.F32(e.frame);
        b.U32(e.animate ? 1 : 0);
        b.U32(e.stretch ? 1 : 0);
        b.U32(e.random ? 1 : 0);
        b.U32(e.colour1);
        b.U32(e.colour2);
        b.U32(e.colour3);
        b.U32(e.additive ? 1 : 0);
        // These 26 floats go out in list order, so the list is the layout: inserting or swapping a
        // name moves what a reader finds there.
        for (float f : {e.lifeMin, e.lifeMax, e.xscale, e.yscale, e.sizeXMin, e.sizeXMax, e.sizeYMin, e.sizeYMax,
                        e.sizeXIncr, e.sizeYIncr, e.sizeXWiggle, e.sizeYWiggle, e.speedMin, e.speedMax, e.speedIncr,
                        e.speedWiggle, e.gravAmount, e.gravDir, e.dirMin, e.dirMax, e.dirIncr, e.dirWiggle, e.angMin,
                        e.angMax, e.angIncr, e.angWiggle})
            b.F32(f);
        b.U32(e.angRelative ? 1 : 0);
        b.I32(e.deathType);
        b.I32(e.deathNumber);
        b.I32(e.stepType);
        b.I32(e.stepNumber);
    }
    return Push(TAG_PSEM, std::move(b));
}

size_t DataFileWriter::AddParticleSystems(const std::vector<std::optional<ParticleSystemAssetRecord>>& systems) {
    ChunkBody b;
    std::vector<bool> present;
    for (const auto& s : systems) present.push_back(s.has_value());
    const std::vector<size_t> slots = PutEntryTable(b, present);
    for (size_t i = 0; i < systems.size(); ++i) {
        if (!systems[i]) {
            b.MarkRecord(std::nullopt);
            continue;
        }
        const ParticleSystemAssetRecord& s = *systems[i];
        b.MarkRecord(b.Size());
        b.SetRef(slots[i], b.Size());
        PutText(b, s.name);
        b.I32(s.xorigin);
        b.I32(s.yorigin);
        b.I32(s.newToOld);
        b.U32(s.globalSpace ? 1 : 0);
        // The emitter numbers follow their count inside the record, so records differ in length
        // and are located through the offset table.
        b.U32(uint32_t(s.emitters.size()));
        for (uint32_t e : s.emitters) b.U32(e);
    }
    return Push(TAG_PSYS, std::move(b));
}

}  // namespace datafile
