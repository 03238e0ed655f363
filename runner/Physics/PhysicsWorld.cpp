/*
 * Runs the rigid-body side of the physics: script-built fixtures are bound to instances as box2d
 * bodies, and a frame update moves those bodies and reports their collisions. CreateBody turns a
 * fixture description and an instance into a CInstancePhysics record, which the world lists and
 * the instance points to. In an update, paths may move instances first, then box2d steps and
 * OnContact stacks the touching pairs, CopyBack writes body positions to the instances, and
 * Dispatch pops the pairs and fires events. Contact queries read currentContact, so they answer
 * only during such an event. Object data and events go through s_hooks, and the helpers that use
 * it have a fallback for when it is null.
 */
#include "runner/Physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Debug/ProfileScope.h"
#include "runner/Object/Instance.h"
#include "runner/Physics/PhysicsJoint.h"
#include "runner/Run/FrameStages.h"

namespace physics_world {

constexpr float kPi = 3.1415927f;

const PhysicsWorldHooks* s_hooks = nullptr;

// Image angles are degrees and body angles radians of opposite sign, so an imageAngle of 90 gives
// about -1.5708. CopyBack applies the inverse, and the two must stay in step.
float BodyAngle(const CInstance* i) { return -i->imageAngle * kPi / 180.0f; }

const char* ObjectNameOf(const CInstance* i) {
    return i != nullptr && s_hooks != nullptr ? s_hooks->instanceObjectName(i) : "";
}
const char* ObjectName(int32_t objectIndex) {
    return s_hooks != nullptr ? s_hooks->objectName(objectIndex) : "<undefined>";
}
int32_t ObjectParent(int32_t objectIndex) { return s_hooks != nullptr ? s_hooks->objectParent(objectIndex) : -1; }
void CollisionPartners(int32_t objectIndex, std::vector<int32_t>* out) {
    if (s_hooks != nullptr) s_hooks->collisionPartners(objectIndex, out);
}
CPhysicsWorld* RunWorld() { return s_hooks != nullptr ? s_hooks->runWorld() : nullptr; }

// (x, y) turned by a; unturned when both are exactly 0.
void Turn(float x, float y, float a, float* rx, float* ry) {
    // The early exit spares the sine and cosine for the common case of no offset.
    if (x == 0.0f && y == 0.0f) {
        *rx = x;
        *ry = y;
        return;
    }
    const float c = std::cos(a), s = std::sin(a);
    *rx = x * c - y * s;
    *ry = x * s + y * c;
}

// The owner field is untyped here; CreateBody stores the CInstancePhysics record in it, which is
// what makes this cast valid.
CInstancePhysics* RecordOf(const box2d::BoundFixture* f) {
    return f != nullptr ? static_cast<CInstancePhysics*>(f->owner) : nullptr;
}

CInstance* InstanceOf(const box2d::BoundFixture* f) {
    const CInstancePhysics* r = RecordOf(f);
    return r != nullptr ? r->instance : nullptr;
}

// Ordering the two addresses first gives (a, b) and (b, a) the same key. Different pairs may still
// share a key, so Push also compares the stored pointers.
uint64_t PairKey(const void* a, const void* b) {
    uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    if (x > y) std::swap(x, y);
    return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y);
}

// The fixture table.
std::unordered_map<int32_t, CPhysicsFixture*>& Fixtures() {
    // The table is built on first use and starts with room for 1024 buckets.
    static std::unordered_map<int32_t, CPhysicsFixture*> table(1024);
    return table;
}
// Incremented before use, so the first id is 1. ClearAll leaves it alone, so an id from before a
// clear does not come back for a new fixture.
int32_t s_nextFixtureId = 0;

}  // namespace physics_world

namespace pw = physics_world;

// --- fixtures --------------------------------------------------------------------------

void CPhysicsFixture::SetCircleShape(float r) {
    // Each shape setter replaces the earlier shape, and points left from a polygon or chain must
    // not survive into it.
    shape = kPhysicsShapeCircle;
    radius = r;
    points.clear();
    pointCapacity = 0;
}

void CPhysicsFixture::SetBoxShape(float hw, float hh) {
    shape = kPhysicsShapeBox;
    halfWidth = hw;
    halfHeight = hh;
    points.clear();
    pointCapacity = 0;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
    shape = kPhysicsShapeEdge;
    // Points are stored flat as x, y pairs, so these four floats are two points.
    points = {x1, y1, x2, y2};
    pointCapacity = 2;
}

void CPhysicsFixture::SetPolygonShape() {
    shape = kPhysicsShapePolygon;
    points.clear();
    pointCapacity = kPhysicsPolygonMaxPoints;
}

void CPhysicsFixture::SetChainShape(bool isClosed) {
    shape = kPhysicsShapeChain;
    closed = isClosed;
    points.clear();
    pointCapacity = kPhysicsPolygonMaxPoints;
}

// Only polygons and chains take points. The polygon is checked as it grows, so a bad vertex is
// reported at the call that added it.
bool CPhysicsFixture::AddPoint(float x, float y) {
    switch (shape) {
        case kPhysicsShapeNone:
            Error_Raise("physics_fixture_add_point called without shape having been set");
            return false;
        case kPhysicsShapePolygon: {
            const int32_t count = int32_t(points.size() / 2);
            // A full polygon refuses the point without raising an error; the caller sees only
            // false.
            if (count >= kPhysicsPolygonMaxPoints) return false;
            points.push_back(x);
            points.push_back(y);
            const int32_t n = count + 1;
            // One or two points have no winding or convexity to test yet.
            if (n < 3) return true;
            // Takes each edge i to i1, the last one closing back to point 0, and requires every
            // other vertex to lie on the same side. For (0,0), (1,0), (1,1) the first edge gives v
            // = 1 and passes; for (0,0), (1,1), (1,0) it gives v = -1 and is refused.
            for (int32_t i = 0; i < n; ++i) {
                const int32_t i1 = (i + 1) % n;
                const float pix = points[2 * size_t(i)], piy = points[2 * size_t(i) + 1];
                const float ex = points[2 * size_t(i1)] - pix, ey = points[2 * size_t(i1) + 1] - piy;
                for (int32_t j = 0; j < n; ++j) {
                    if (j == i || j == i1) continue;
                    const float v = (points[2 * size_t(j) + 1] - piy) * ex - (points[2 * size_t(j)] - pix) * ey;
                    // The small tolerance lets vertices on a straight line through, as they give v
                    // = 0. Written as a negated comparison, the test also refuses a NaN
                    // coordinate.
                    if (!(v > -0.00001f)) {
                        Error_Raise("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                        return false;
                    }
                }
            }
            return true;
        }
        case kPhysicsShapeChain: {
            const int32_t count = int32_t(points.size() / 2);
            // A chain has no upper limit: this number grows by half, so 10 becomes 15, and count +
            // 1 covers small counts where half rounds down to nothing. The vector manages its own
            // storage.
            if (count >= pointCapacity) pointCapacity = std::max(count * 3 / 2, count + 1);
            points.push_back(x);
            points.push_back(y);
            return true;
        }
        // Circle, box and edge shapes are complete once set and accept no further points.
        default:
            return false;
    }
}

// The last check before binding. A polygon needs at least three points, which AddPoint cannot
// enforce because it sees them one at a time.
bool CPhysicsFixture::Finalise(const CInstance* instance) {
    if (shape == kPhysicsShapePolygon && points.size() / 2 <= 2) {
        Error_Raise("Too few vertices in polygon shape fixture for %s", pw::ObjectNameOf(instance));
        return false;
    }
    return true;
}

CPhysicsFixture* PhysicsFixture_Create() {
    auto* f = new CPhysicsFixture();
    f->id = ++pw::s_nextFixtureId;
    pw::Fixtures()[f->id] = f;
    return f;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id) {
    auto it = pw::Fixtures().find(id);
    return it != pw::Fixtures().end() ? it->second : nullptr;
}

bool PhysicsFixture_Delete(int32_t id) {
    auto it = pw::Fixtures().find(id);
    if (it == pw::Fixtures().end()) return false;
    delete it->second;
    pw::Fixtures().erase(it);
    return true;
}

void PhysicsFixture_ClearAll() {
    // The table owns its fixtures through raw pointers, so they are deleted before the entries are
    // dropped.
    for (auto& e : pw::Fixtures()) delete e.second;
    pw::Fixtures().clear();
}

// --- contact stack ---------------------------------------------------------------------

void PhysicsContactStack::Push(box2d::BoundFixture* a, box2d::BoundFixture* b, const box2d::ContactManifold& m) {
    // Contacts of one fixture pair are gathered in a single record, whichever way round the two
    // arrive, so a pair touching in several sub-steps gives one round of events and not one for
    // each.
    const uint64_t key = pw::PairKey(a, b);
    auto it = m_index.find(key);
    // Pop lowers m_count without removing the index entry, so an entry may name a slot that is no
    // longer in use. The pointer comparison below then catches slots since taken by another pair,
    // shared keys and records emptied by ClearFixture.
    if (it != m_index.end() && it->second < m_count) {
        PhysicsContactRecord& r = m_records[size_t(it->second)];
        if ((r.fixtureA == a && r.fixtureB == b) || (r.fixtureA == b && r.fixtureB == a)) {
            // A record holds eight manifolds; further ones for the pair are dropped with a
            // warning.
            if (r.count >= 8) {
                if (g_DebugConsole != nullptr) g_DebugConsole->Output("WARNING: Too many manifolds in collision\n");
                return;
            }
            r.manifolds[r.count++] = m;
            return;
        }
    }
    // Storage grows ten records at a time and popped slots are reused, so a frame with no more
    // contacts than earlier ones allocates no records.
    if (m_count == int32_t(m_records.size())) m_records.resize(m_records.size() + 10);
    PhysicsContactRecord& r = m_records[size_t(m_count)];
    r.count = 1;
    r.fixtureA = a;
    r.fixtureB = b;
    r.manifolds[0] = m;
    m_index[key] = m_count;
    ++m_count;
}

// Takes the newest record first. The returned pointer refers to the slot itself, so its contents
// last only until a later Push reuses that slot. The index is emptied once nothing is left.
PhysicsContactRecord* PhysicsContactStack::Pop() {
    if (m_count == 0) {
        m_index.clear();
        return nullptr;
    }
    --m_count;
    return &m_records[size_t(m_count)];
}

void PhysicsContactStack::ClearFixture(const box2d::BoundFixture* f) {
    for (int32_t i = 0; i < m_count; ++i) {
        PhysicsContactRecord& r = m_records[size_t(i)];
        // Emptying the record in place keeps the other slot numbers, and so the index, valid.
        // Dispatch skips records whose fixtures are null.
        if (r.fixtureA == f || r.fixtureB == f) r.fixtureA = r.fixtureB = nullptr;
    }
}

void PhysicsContactStack::Clear() {
    // Record storage is kept for the next frame; only the count and the index are reset.
    m_count = 0;
    m_index.clear();
}

// --- world -----------------------------------------------------------------------------

CPhysicsWorld::CPhysicsWorld(float factor, int32_t speed) : updateSpeed(speed), pixelToMetre(factor) {
    // The world passes itself as the contact sink, so contacts found while stepping arrive at
    // OnContact.
    world = box2d::CreateWorld(0.0f, 10.0f, this);
    Init();
}

CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& other)
    : box2d::ContactSink(), updateSpeed(other.updateSpeed), iterations(other.iterations), pixelToMetre(other.pixelToMetre) {
    // Gravity is read from the other box2d world because this class keeps no copy of it. Bodies,
    // contacts and collision categories are not copied; the new world starts without them.
    float gx = 0, gy = 0;
    box2d::GetGravity(other.world, &gx, &gy);
    world = box2d::CreateWorld(gx, gy, this);
    Init();
    // The particle settings come along; particles and groups do not.
    particles.maxCount = other.particles.maxCount;
    particles.radius = other.particles.radius;
    particles.density = other.particles.density;
    particles.damping = other.particles.damping;
    particles.gravityScale = other.particles.gravityScale;
}

void CPhysicsWorld::Init() {
    paused = false;
    currentContact = nullptr;
    // Categories are handed out again from scratch, in the order that objects create their first
    // body.
    for (PhysicsCollisionCategory& c : categories) c = PhysicsCollisionCategory{};
}

CPhysicsWorld::~CPhysicsWorld() {
    // Every body this world holds goes, whichever list its instance is on.
    while (!records.empty()) {
        // Physics_DestroyInstanceBody takes the record out of the list, which is what ends this
        // loop. Working from the back means no index has to be kept across the removal.
        CInstancePhysics* r = records.back();
        CInstance* inst = r->instance;
        Physics_DestroyInstanceBody(r);
        // The instance may already point to another record, so its pointer is cleared only if it
        // still names this one.
        if (inst != nullptr && inst->physicsBody == r) inst->physicsBody = nullptr;
        delete r;
    }
    PhysicsJoint_ForgetWorld(this);
    // Every group's particles go with the world.
    for (ParticleGroup*& g : groupTable) {
        if (g != nullptr) particles.DestroyGroupParticles(g);
        g = nullptr;
    }
    contacts.Clear();
    currentContact = nullptr;
    // Has to come last, since the steps above still destroy bodies through this box2d world.
    box2d::DestroyWorld(world);
}

void CPhysicsWorld::SetGravity(float x, float y) { box2d::SetGravity(world, x, y, "physics_world_gravity"); }

// Gives an object one of 32 filter slots and returns its index, or -1 if it has no collision
// partners or the table is full. Objects that add no pairs of their own share an ancestor's slot,
// which saves slots.
int32_t CPhysicsWorld::AssignCollisionCategory(int32_t objectIndex) {
    std::vector<int32_t> partners;
    pw::CollisionPartners(objectIndex, &partners);
    if (partners.empty()) return -1;
    const int32_t pairCount = int32_t(partners.size());
    int32_t owner = objectIndex;
    // Climbs while the parent has the same number of partners. If an object and its parent have 2
    // each and the grandparent has 1, the parent becomes the owner. The guard ends the climb if
    // the parent links form a loop.
    for (int32_t guard = 0; guard < 100000; ++guard) {
        const int32_t parent = pw::ObjectParent(owner);
        if (parent < 0) break;
        std::vector<int32_t> parentPairs;
        pw::CollisionPartners(parent, &parentPairs);
        if (int32_t(parentPairs.size()) != pairCount) break;
        owner = parent;
    }
    int32_t slot = -1;
    for (int32_t k = 0; k < 32; ++k) {
        if (categories[k].owner == owner) {
            slot = k;
            break;
        }
    }
    if (slot < 0) {
        for (int32_t k = 0; k < 32; ++k) {
            if (categories[k].owner == -1) {
                slot = k;
                // Each slot is one bit of a 32-bit mask, hence the limit of 32; slot 5 gets
                // category 32.
                categories[k] = PhysicsCollisionCategory{owner, 1u << k, 0};
                break;
            }
        }
    }
    if (slot < 0) {
        Error_Raise(
            "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
            "overheads where possible.",
            pw::ObjectName(owner));
        return -1;
    }
    // Masks are set in both directions. If slots 0 and 1 are partners, slot 0 gains bit 2 and slot
    // 1 gains bit 1. Partners without a slot yet are passed over here and are linked when they get
    // one and run this same loop.
    for (int32_t p : partners) {
        for (int32_t k = 0; k < 32; ++k) {
            if (categories[k].owner != p) continue;
            categories[slot].mask |= categories[k].category;
            categories[k].mask |= categories[slot].category;
        }
    }
    return slot;
}

// Fixtures carry copies of their slot's category and mask, so bodies made earlier must be updated
// after a new slot has widened the masks of others.
void CPhysicsWorld::RefreshFilters() {
    for (CInstancePhysics* r : records) {
        // A record without a slot keeps the zero category and mask it was created with.
        if (r->slot < 0) continue;
        for (auto& e : r->fixtures) {
            e.second->category = categories[r->slot].category;
            e.second->mask = categories[r->slot].mask;
            box2d::Refilter(e.second);
        }
    }
}

// Binds a fixture to an instance and returns the fixture's id within that instance's record, or
// -1. The first call makes the body and record; later calls add shapes to the existing body.
int32_t CPhysicsWorld::CreateBody(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY,
                                  bool fromObject) {
    if (fixture == nullptr || instance == nullptr) return -1;
    const char* who = fromObject ? "physics body" : "physics_fixture_bind";
    // box2d cannot create bodies or fixtures in the middle of a step, so this is refused before
    // anything is built.
    if (box2d::Locked(world)) {
        box2d::Refuse(who, "the world is locked");
        return -1;
    }
    if (!fixture->Finalise(instance)) return -1;
    if (fixture->shape == kPhysicsShapeNone) {
        Error_Raise("No fixture shape data present for %s\n", pw::ObjectNameOf(instance));
        return -1;
    }
    // Positive density wins over the kinematic flag, so a fixture with density 1 and kinematic set
    // makes a dynamic body.
    const int32_t type = fixture->density > 0.0f ? box2d::kBodyDynamic
                         : fixture->kinematic   ? box2d::kBodyKinematic
                                                : box2d::kBodyStatic;
    // Held by a smart pointer so that each early return below frees it; ownership passes to the
    // record only at release().
    auto bound = std::make_unique<box2d::BoundFixture>();
    CInstancePhysics* record = PhysicsBody_Of(instance->physicsBody);
    if (record == nullptr) {
        // The slot first, as a script error raised for a full table must not
        // leave a body half made.
        const int32_t slot = AssignCollisionCategory(instance->objectIndex);
        const float a = pw::BodyAngle(instance);
        float rx = 0, ry = 0;
        // For an object's own body the offset moves the body away from the instance position. For
        // a script-bound fixture it moves the shape within the body instead, so only one of the
        // two offsets is ever non-zero.
        if (fromObject) pw::Turn(offsetX, offsetY, a, &rx, &ry);
        float sx = 0, sy = 0;
        if (!fromObject) pw::Turn(offsetX * pixelToMetre, offsetY * pixelToMetre, a, &sx, &sy);
        box2d::BodyParams params;
        params.type = type;
        // Position goes from pixels to metres. With x = 100, rx = 10 and a factor of 0.1 the body
        // sits at 9, and CopyBack returns 9 / 0.1 + 10 = 100.
        params.x = (instance->x - rx) * pixelToMetre;
        params.y = (instance->y - ry) * pixelToMetre;
        params.angle = a;
        params.linearDamping = fixture->linearDamping;
        params.angularDamping = fixture->angularDamping;
        params.awake = fixture->awake;
        params.user = instance;
        b2Body* body = box2d::CreateBody(world, params, who);
        if (body == nullptr) return -1;
        auto r = std::make_unique<CInstancePhysics>();
        r->body = body;
        r->world = this;
        r->instance = instance;
        // The fixture keeps a raw pointer to the record; releasing r further down does not change
        // that address.
        bound->owner = r.get();
        if (!box2d::AddFixture(world, body, *fixture, sx, sy, bound.get(), who)) {
            box2d::DestroyBody(world, body);  // a refused shape leaves no body behind
            return -1;
        }
        // Without a slot both values are 0, so the filter matches no category.
        bound->category = slot >= 0 ? categories[slot].category : 0;
        bound->mask = slot >= 0 ? categories[slot].mask : 0;
        box2d::Refilter(bound.get());
        // Kept unturned and in pixels, because CopyBack turns it by the body's angle of the
        // moment. The script-bound offset is already part of the shape and must not be applied
        // twice.
        r->offsetX = fromObject ? offsetX : 0.0f;
        r->offsetY = fromObject ? offsetY : 0.0f;
        const box2d::BodyState s = box2d::ReadBody(body);
        // The previous position starts at the current one, so a state read before the first update
        // shows no movement.
        r->previousX = s.x;
        r->previousY = s.y;
        r->slot = slot;
        // Nothing below returns a failure, so ownership can now pass to the list and the instance.
        record = r.release();
        records.push_back(record);
        instance->physicsBody = record;
        const int32_t id = record->AddFixture(bound.release());
        // Assigning the slot may have changed the masks of objects that already have bodies.
        RefreshFilters();
        return id;
    }
    // The type is chosen again only while the body has no fixtures; after that, a new fixture's
    // density does not turn a static body into a dynamic one.
    if (!box2d::HasFixtures(record->body)) box2d::SetType(record->body, type, who);
    float sx = 0, sy = 0;
    pw::Turn(offsetX * pixelToMetre, offsetY * pixelToMetre, pw::BodyAngle(instance), &sx, &sy);
    bound->owner = record;
    // On failure the new fixture is freed and the existing body stays as it was.
    if (!box2d::AddFixture(world, record->body, *fixture, sx, sy, bound.get(), who)) return -1;
    if (record->slot >= 0) {
        bound->category = categories[record->slot].category;
        bound->mask = categories[record->slot].mask;
    }
    box2d::Refilter(bound.get());
    return record->AddFixture(bound.release());
}

// Removes the box2d body and takes the record off the list, but does not free the record or its
// fixtures; Physics_DestroyInstanceBody does that.
void CPhysicsWorld::DestroyBody(CInstancePhysics* record) {
    if (record == nullptr || record->body == nullptr) return;
    for (auto& e : record->fixtures) {
        // Contacts are cleared before the body goes, as an event script may destroy a body while
        // its pairs still wait on the stack.
        contacts.ClearFixture(e.second);
        // The record being dispatched has already been popped and lies outside the range
        // ClearFixture scans, so it is handled separately.
        if (currentContact != nullptr &&
            (currentContact->fixtureA == e.second || currentContact->fixtureB == e.second)) {
            currentContact->fixtureA = currentContact->fixtureB = nullptr;
        }
    }
    if (!box2d::DestroyBody(world, record->body)) return;
    record->body = nullptr;
    records.erase(std::remove(records.begin(), records.end(), record), records.end());
}

// Tests self as if placed at the given position and angle, without moving its body. One
// overlapping pair of fixtures is enough.
bool CPhysicsWorld::TestOverlap(CInstance* self, CInstance* other, float x, float y, float angle) const {
    const CInstancePhysics* a = PhysicsBody_Of(self != nullptr ? self->physicsBody : nullptr);
    const CInstancePhysics* b = PhysicsBody_Of(other != nullptr ? other->physicsBody : nullptr);
    if (a == nullptr || b == nullptr || a->body == nullptr || b->body == nullptr || a->fixtures.empty()) return false;
    for (const auto& fa : a->fixtures) {
        for (const auto& fb : b->fixtures) {
            if (box2d::TestOverlap(fa.second, x, y, angle, fb.second)) return true;
        }
    }
    return false;
}

// Guards the contact queries: gives the current record only inside a collision event, and only to
// one of the two instances involved.
const PhysicsContactRecord* CPhysicsWorld::Member(const CInstance* instance) const {
    if (currentContact == nullptr || instance == nullptr) return nullptr;
    if (pw::InstanceOf(currentContact->fixtureA) != instance && pw::InstanceOf(currentContact->fixtureB) != instance)
        return nullptr;
    return currentContact;
}

int32_t CPhysicsWorld::GetContactPointCount(const CInstance* instance) const {
    const PhysicsContactRecord* r = Member(instance);
    if (r == nullptr) return 0;
    // Points are numbered across all manifolds of the record, so this total is the upper bound for
    // the indices Locate accepts.
    int32_t n = 0;
    for (int32_t m = 0; m < r->count; ++m) n += r->manifolds[m].pointCount;
    return n;
}

namespace physics_world {
// The manifold holding point index of the record, and the point's place in it.
const box2d::ContactManifold* Locate(const PhysicsContactRecord* r, int32_t index, int32_t* local) {
    // Walks the manifolds, subtracting each point count. With counts 2 and 1, index 2 becomes 0 in
    // the second manifold; an index of 3 runs off the end and gives null.
    if (index < 0) return nullptr;
    for (int32_t m = 0; m < r->count; ++m) {
        if (index < r->manifolds[m].pointCount) {
            *local = index;
            return &r->manifolds[m];
        }
        index -= r->manifolds[m].pointCount;
    }
    return nullptr;
}
}  // namespace physics_world

// Contact points are stored in metres and returned in pixels. When this returns false, x and y are
// left untouched.
bool CPhysicsWorld::GetContactPoint(const CInstance* instance, int32_t index, float* x, float* y) const {
    const PhysicsContactRecord* r = Member(instance);
    if (r == nullptr) return false;
    int32_t local = 0;
    const box2d::ContactManifold* m = pw::Locate(r, index, &local);
    if (m == nullptr) return false;
    *x = m->x[local] / pixelToMetre;
    *y = m->y[local] / pixelToMetre;
    return true;
}

bool CPhysicsWorld::GetContactNormal(const CInstance* instance, int32_t index, float* x, float* y) const {
    const PhysicsContactRecord* r = Member(instance);
    if (r == nullptr) return false;
    int32_t local = 0;
    const box2d::ContactManifold* m = pw::Locate(r, index, &local);
    if (m == nullptr) return false;
    const CInstancePhysics* own = PhysicsBody_Of(instance->physicsBody);
    // The stored normal is relative to fixture A, so it is reversed for the owner of fixture B;
    // the two instances in one contact see opposite normals.
    const bool ownsB = own != nullptr && r->fixtureB != nullptr && pw::RecordOf(r->fixtureB) == own;
    *x = ownsB ? -m->nx : m->nx;
    *y = ownsB ? -m->ny : m->ny;
    return true;
}

// Called during the step, so the contact is only recorded. Scripts run later from Dispatch, when
// they can create and destroy bodies.
void CPhysicsWorld::OnContact(box2d::BoundFixture* a, box2d::BoundFixture* b, const box2d::ContactManifold& m) {
    if (a == nullptr || b == nullptr) return;
    contacts.Push(a, b, m);
}

// --- the step --------------------------------------------------------------------------

namespace physics_world {

void StepPaths(CPhysicsWorld* world) {
    if (s_hooks == nullptr) return;
    for (CInstance* i = s_hooks->firstActiveInstance(); i != nullptr;) {
        // Fetched before any script runs, as the end-of-path event may take i out of the list.
        CInstance* next = i->roomNext;
        if (i->path != nullptr && i->path->pathIndex >= 0) {
            CInstancePhysics* r = PhysicsBody_Of(i->physicsBody);
            const bool ended = i->StepPath();
            if (ended) s_hooks->endOfPathEvent(i);
            // Read again because the event may have freed or replaced the body.
            r = PhysicsBody_Of(i->physicsBody);
            // A path drives static and kinematic bodies. A dynamic body stays under the solver,
            // and CopyBack will overwrite the position the path gave its instance.
            if (r != nullptr && r->body != nullptr && box2d::ReadBody(r->body).type != box2d::kBodyDynamic) {
                const float a = box2d::ReadBody(r->body).angle;
                box2d::SetTransform(r->body, i->x * world->pixelToMetre, i->y * world->pixelToMetre, a, "path");
                box2d::SetAwake(r->body, true, "path");
            }
        }
        i = next;
    }
}

void CopyBack(CPhysicsWorld* world) {
    for (CInstancePhysics* r : world->records) {
        CInstance* i = r->instance;
        if (i == nullptr || r->body == nullptr) continue;
        const box2d::BodyState s = box2d::ReadBody(r->body);
        float rx = 0, ry = 0;
        // The body offset turns with the body, so an off-centre body swings its instance around it
        // as it rotates.
        Turn(r->offsetX, r->offsetY, s.angle, &rx, &ry);
        i->x = s.x / world->pixelToMetre + rx;
        i->y = s.y / world->pixelToMetre + ry;
        // Reverses BodyAngle: a body angle of -1.5708 radians becomes an image angle of about 90.
        i->SetImageAngle(-s.angle * 180.0f / kPi);
        // The bounding box and the collision tree still describe the old position, so both are
        // marked for renewal.
        i->instanceFlags |= kInstanceBBoxDirty;
        CollisionTree_MarkDirty(i);
    }
}

// An instance whose destruction is only deferred counts as gone too, so it gets no more collision
// events.
bool Live(const CInstance* i) { return i != nullptr && (i->instanceFlags & (kInstanceDestroyed | kInstanceDestroyDeferred)) == 0; }

void Dispatch(CPhysicsWorld* world) {
    // Its destructor also runs when a script error unwinds through an event, so currentContact
    // does not outlive the dispatch.
    struct Guard {
        CPhysicsWorld* w;
        bool done = false;
        ~Guard() {
            if (done) return;
            // A script error left an event: drop what is left of the frame.
            w->currentContact = nullptr;
            w->contacts.Clear();
        }
    } guard{world};
    while (PhysicsContactRecord* r = world->contacts.Pop()) {
        // ClearFixture empties records when an earlier event destroys a fixture or body.
        if (r->fixtureA == nullptr || r->fixtureB == nullptr) continue;
        CInstance* a = InstanceOf(r->fixtureA);
        CInstance* b = InstanceOf(r->fixtureB);
        if (a == nullptr || b == nullptr) continue;
        world->currentContact = r;
        // Checked at the time of the event, since events fired earlier in this loop may have
        // destroyed either instance.
        if (Live(a) && Live(b)) {
            if (s_hooks != nullptr) {
                // Both sides get the event with the same current contact, so each can query its
                // points.
                s_hooks->collisionEvent(a, b);
                s_hooks->collisionEvent(b, a);
            }
        }
        world->currentContact = nullptr;
    }
    guard.done = true;
    world->contacts.Clear();
}

// Limits the sub-step warning to one for the whole run, across all worlds.
bool s_capWarned = false;

}  // namespace physics_world

void PhysicsWorldUpdate(CPhysicsWorld* world, int32_t fps, bool stepPaths) {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfilePhysicsWorldUpdate);
    if (world == nullptr || fps <= 0) return;
    // Comes before the pause test, so instances keep following their paths while the world is
    // paused.
    if (stepPaths) pw::StepPaths(world);
    if (world->paused) return;
    // Bodies of destroyed instances go; the others remember where they were.
    for (size_t k = 0; k < world->records.size();) {
        CInstancePhysics* r = world->records[k];
        CInstance* i = r->instance;
        if (i != nullptr && (i->instanceFlags & kInstanceDestroyed) != 0) {
            Physics_DestroyInstanceBody(r);
            if (i->physicsBody == r) i->physicsBody = nullptr;
            delete r;
            continue;  // the record left the list
        }
        // Taken once, before the sub-steps, so the previous position is the one at the start of
        // the frame.
        if (r->body != nullptr) {
            const box2d::BodyState s = box2d::ReadBody(r->body);
            r->previousX = s.x;
            r->previousY = s.y;
        }
        ++k;
    }
    // The stack must hold only this frame's contacts, as older records may belong to positions
    // that no longer apply.
    world->contacts.Clear();
    // Splits the frame into fixed steps plus a remainder. With updateSpeed 60 and fps 40 this is
    // 1.5: one step of 1/60 second and one of half that, together 1/40 second.
    float steps = float(world->updateSpeed) / float(fps);
    const float dt = 1.0f / float(world->updateSpeed);
    int32_t taken = 0;
    while (steps > 0.0f) {
        // At the cap the rest of the frame's time is dropped, not carried over, so the simulation
        // slows down instead of taking ever longer to catch up.
        if (taken == kPhysicsMaxSubSteps) {
            if (!pw::s_capWarned && g_DebugConsole != nullptr)
                g_DebugConsole->Output("WARNING: physics sub-steps capped at %d a frame\n", kPhysicsMaxSubSteps);
            pw::s_capWarned = true;
            break;
        }
        const float sub = steps > 1.0f ? dt : steps * dt;
        box2d::Step(world->world, sub, world->iterations, "PhysicsWorldUpdate");
        world->StepParticles(sub);
        steps -= 1.0f;
        ++taken;
    }
    box2d::ClearForces(world->world);
    // Positions are written back before the events, so collision scripts see where the step left
    // their instances.
    pw::CopyBack(world);
    pw::Dispatch(world);
}

namespace physics_world {
void FrameStep(CRoom* room, int32_t speed, bool anyPath) {
    // A room without a world may give null here, which PhysicsWorldUpdate accepts.
    if (room != nullptr && s_hooks != nullptr) PhysicsWorldUpdate(s_hooks->roomWorld(room), speed, anyPath);
}
}  // namespace physics_world

// Puts this step into the frame loop's table of stages, so the loop calls it through a pointer.
void Physics_Install() { g_FrameStages.physicsStep = pw::FrameStep; }
// Only the pointer is kept, so the hooks object must outlive its use here; null switches back to
// the fallbacks.
void Physics_SetWorldHooks(const PhysicsWorldHooks* hooks) { pw::s_hooks = hooks; }

// --- instance bodies -------------------------------------------------------------------

int32_t CInstancePhysics::AddFixture(box2d::BoundFixture* fixture) {
    // Ids count up separately for each record and are not reused after a removal. The record takes
    // ownership of the fixture.
    const int32_t id = nextFixtureId++;
    fixtures[id] = fixture;
    return id;
}

bool CInstancePhysics::RemoveFixture(int32_t id) {
    auto it = fixtures.find(id);
    if (it == fixtures.end() || world == nullptr) return false;
    // box2d has to agree first; if it refuses, the fixture stays bound and nothing is freed. After
    // that, the contacts must let go of the pointer before it is deleted.
    if (!box2d::RemoveFixture(world->world, it->second, "physics_remove_fixture")) return false;
    world->contacts.ClearFixture(it->second);
    if (world->currentContact != nullptr &&
        (world->currentContact->fixtureA == it->second || world->currentContact->fixtureB == it->second))
        world->currentContact->fixtureA = world->currentContact->fixtureB = nullptr;
    delete it->second;
    fixtures.erase(it);
    return true;
}

namespace physics_world {
// An unknown id gives null, which the getters below turn into 0 and the setters ignore.
box2d::BoundFixture* Find(const CInstancePhysics* r, int32_t id) {
    auto it = r->fixtures.find(id);
    return it != r->fixtures.end() ? it->second : nullptr;
}
}  // namespace physics_world

float CInstancePhysics::GetFixtureDensity(int32_t id) const {
    const box2d::BoundFixture* f = pw::Find(this, id);
    return f != nullptr ? box2d::FixtureDensity(f) : 0.0f;
}
float CInstancePhysics::GetFixtureFriction(int32_t id) const {
    const box2d::BoundFixture* f = pw::Find(this, id);
    return f != nullptr ? box2d::FixtureFriction(f) : 0.0f;
}
float CInstancePhysics::GetFixtureRestitution(int32_t id) const {
    const box2d::BoundFixture* f = pw::Find(this, id);
    return f != nullptr ? box2d::FixtureRestitution(f) : 0.0f;
}
void CInstancePhysics::SetFixtureDensity(int32_t id, float value) {
    if (box2d::BoundFixture* f = pw::Find(this, id)) box2d::SetFixtureDensity(f, value, "physics_set_density");
}
void CInstancePhysics::SetFixtureFriction(int32_t id, float value) {
    if (box2d::BoundFixture* f = pw::Find(this, id)) box2d::SetFixtureFriction(f, value, "physics_set_friction");
}
void CInstancePhysics::SetFixtureRestitution(int32_t id, float value) {
    if (box2d::BoundFixture* f = pw::Find(this, id)) box2d::SetFixtureRestitution(f, value, "physics_set_restitution");
}

// Converts degrees to radians without reversing the sign, unlike BodyAngle; 180 becomes about
// 3.1416. A static body takes no angular velocity.
void CInstancePhysics::SetAngularVelocity(float degrees) {
    if (body == nullptr) return;
    if (box2d::ReadBody(body).type != box2d::kBodyStatic) {
        const float w = degrees * pw::kPi / 180.0f;
        if (w * w > 0.0f) box2d::SetAwake(body, true, "phy_angular_velocity");
        box2d::SetAngularVelocity(body, w, "phy_angular_velocity");
    }
    box2d::SetAwake(body, true, "phy_angular_velocity");
}

void CInstancePhysics::SetPosition(float x, float y) {
    if (body == nullptr) return;
    // Coordinates are in metres and go through unscaled. The body is woken only if the move was
    // accepted.
    if (box2d::SetTransform(body, x, y, box2d::ReadBody(body).angle, "phy_position")) box2d::SetAwake(body, true, "");
}

// Uses the body's own direction of rotation: 90 gives about 1.5708, which CopyBack later shows as
// an image angle of -90.
void CInstancePhysics::SetRotation(float degrees) {
    if (body == nullptr) return;
    const box2d::BodyState s = box2d::ReadBody(body);
    if (box2d::SetTransform(body, s.x, s.y, degrees * pw::kPi / 180.0f, "phy_rotation")) box2d::SetAwake(body, true, "");
}

void CInstancePhysics::SetMassData(float mass, float cx, float cy, float inertia) {
    if (body != nullptr) box2d::SetMassData(body, mass, cx, cy, inertia, "physics_mass_properties");
}

void CInstancePhysics::ApplyForce(float px, float py, float fx, float fy) {
    // The two flags select local coordinates and impulse. The four calls here cover their four
    // combinations, and all values pass through unscaled.
    if (body != nullptr) box2d::ApplyForce(body, px, py, fx, fy, false, false, "physics_apply_force");
}
void CInstancePhysics::ApplyImpulse(float px, float py, float ix, float iy) {
    if (body != nullptr) box2d::ApplyForce(body, px, py, ix, iy, false, true, "physics_apply_impulse");
}
void CInstancePhysics::ApplyLocalForce(float px, float py, float fx, float fy) {
    if (body != nullptr) box2d::ApplyForce(body, px, py, fx, fy, true, false, "physics_apply_local_force");
}
void CInstancePhysics::ApplyLocalImpulse(float px, float py, float ix, float iy) {
    if (body != nullptr) box2d::ApplyForce(body, px, py, ix, iy, true, true, "physics_apply_local_impulse");
}
void CInstancePhysics::ApplyAngularImpulse(float i) {
    if (body != nullptr) box2d::ApplyAngularImpulse(body, i, "physics_apply_angular_impulse");
}
void CInstancePhysics::ApplyTorque(float t) {
    if (body != nullptr) box2d::ApplyTorque(body, t, "physics_apply_torque");
}

// Tests the ray against this body alone. End points are scaled by the running world's factor, not
// by the record's own world, so it returns false when no world is running. The fraction is a ratio
// along the ray and needs no conversion.
bool CInstancePhysics::RayCast(float x1, float y1, float x2, float y2, float maxFraction, float* nx, float* ny,
                               float* fraction) const {
    const CPhysicsWorld* world = pw::RunWorld();
    if (body == nullptr || world == nullptr) return false;
    const float f = world->pixelToMetre;
    return box2d::RayCast(body, x1 * f, y1 * f, x2 * f, y2 * f, maxFraction, nx, ny, fraction, "physics_raycast");
}

PhysicsBodyState Physics_ReadState(const CInstancePhysics* r) {
    PhysicsBodyState s;
    if (r == nullptr || r->body == nullptr) return s;
    // Fills the part shared with box2d::BodyState; the previous position is kept by the record and
    // added separately.
    static_cast<box2d::BodyState&>(s) = box2d::ReadBody(r->body);
    s.previousX = r->previousX;
    s.previousY = r->previousY;
    return s;
}

void Physics_SetLinearVelocity(CInstancePhysics* r, float vx, float vy) {
    if (r == nullptr || r->body == nullptr) return;
    const char* who = "phy_linear_velocity";
    // A NaN or infinite velocity would spread into the body's position at the next step, so it is
    // refused before anything changes.
    if (!std::isfinite(vx) || !std::isfinite(vy)) {
        box2d::Refuse(who, "the velocity must be finite");
        return;
    }
    const bool moving = vx * vx + vy * vy > 0.0f;
    // A static body cannot move, so a non-zero velocity makes it kinematic. Setting zero later
    // does not make it static again.
    if (moving && box2d::ReadBody(r->body).type == box2d::kBodyStatic) box2d::SetType(r->body, box2d::kBodyKinematic, who);
    if (box2d::ReadBody(r->body).type != box2d::kBodyStatic) {
        if (moving) box2d::SetAwake(r->body, true, who);
        box2d::SetLinearVelocity(r->body, vx, vy, who);
    }
    box2d::SetAwake(r->body, true, who);
}

// This and the setters below do nothing for an instance without a body.
void Physics_SetLinearDamping(CInstancePhysics* r, float v) {
    if (r != nullptr && r->body != nullptr) box2d::SetLinearDamping(r->body, v, "phy_linear_damping");
}
void Physics_SetAngularDamping(CInstancePhysics* r, float v) {
    if (r != nullptr && r->body != nullptr) box2d::SetAngularDamping(r->body, v, "phy_angular_damping");
}
void Physics_SetBullet(CInstancePhysics* r, bool on) {
    if (r != nullptr && r->body != nullptr) box2d::SetBullet(r->body, on, "phy_bullet");
}
void Physics_SetFixedRotation(CInstancePhysics* r, bool on) {
    if (r != nullptr && r->body != nullptr) box2d::SetFixedRotation(r->body, on, "phy_fixed_rotation");
}
void Physics_SetActive(CInstancePhysics* r, bool on) {
    if (r != nullptr && r->body != nullptr) box2d::SetActive(r->body, on, "phy_active");
}

// Tears down in order of dependence: joints, then the body, then the fixtures the body refers to.
// The record itself is left empty for the caller to delete.
void Physics_DestroyInstanceBody(CInstancePhysics* record) {
    if (record == nullptr) return;
    if (record->world != nullptr) {
        if (record->body != nullptr) PhysicsJoint_DeleteBodyJoints(record->world, record->body);
        record->world->DestroyBody(record);
        // DestroyBody leaves the list alone when it returns early, so the record is removed here
        // too. When it is already gone, the erase does nothing.
        record->world->records.erase(std::remove(record->world->records.begin(), record->world->records.end(), record),
                                     record->world->records.end());
    }
    for (auto& e : record->fixtures) delete e.second;
    record->fixtures.clear();
    record->body = nullptr;
    record->world = nullptr;
}

void Physics_FreeInstanceBody(CInstance* instance) {
    if (instance == nullptr || instance->physicsBody == nullptr) return;
    CInstancePhysics* r = PhysicsBody_Of(instance->physicsBody);
    // Detached first, so the instance does not point to a record that is being taken apart.
    instance->physicsBody = nullptr;
    Physics_DestroyInstanceBody(r);
    delete r;
}
