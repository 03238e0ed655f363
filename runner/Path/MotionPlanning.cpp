/*
 * Moves an instance towards a goal, one step at a time or as a rehearsal that records a path. Each
 * move asks the installed free test first and then changes the instance's direction and position.
 * The path functions run these steps on the real instance, collect its positions in a PathBuilder,
 * and rely on SavedPlace to put it back on every return. Linear motion stops at an obstacle, while
 * potential motion tries directions ever further from the goal direction, within the shared
 * settings.
 */
#include "runner/Path/MotionPlanning.h"

#include <cmath>
#include <utility>
#include <vector>

#include "runner/Object/Instance.h"
#include "runner/Path/Path.h"

namespace motion_planning_cpp {

MotionPotentialSettings s_settings{30.0f, 10.0f, 3.0f, true};

// The room's place tests, and a test's replacement of them.
MotionFreeTestFn s_place = nullptr;
// Takes precedence over s_place while it is set.
MotionFreeTestFn s_free = nullptr;

bool Free(CInstance* i, float x, float y, int32_t target, bool checkall) {
    const MotionFreeTestFn test = s_free != nullptr ? s_free : s_place;
    // With no test installed every place counts as taken, so nothing moves.
    return test != nullptr && test(i, x, y, target, checkall);
}

float Distance(const CInstance* i, float x, float y) {
    const float dx = x - i->x, dy = y - i->y;
    return std::sqrt(dx * dx + dy * dy);
}

// Puts the position, then the direction, back on every way out.
class SavedPlace {
public:
    // The instance must outlive this object, which writes to it on destruction.
    explicit SavedPlace(CInstance* i) : i_(i), x_(i->x), y_(i->y), direction_(i->direction) {}
    ~SavedPlace() {
        i_->SetPosition(x_, y_);
        i_->SetDirection(direction_);
    }
    SavedPlace(const SavedPlace&) = delete;
    SavedPlace& operator=(const SavedPlace&) = delete;

private:
    CInstance* i_;
    float x_, y_, direction_;
};

// The points of a straight open path being built, starting at the
// instance, with its length summed as the path sums it; handed to the path
// when the builder goes.
class PathBuilder {
public:
    PathBuilder(CPath* path, const CInstance* i) : path_(path) {
        path->Clear();
        path->SetKind(0);
        path->SetClosed(false);
        // Records where the instance stands now, so the builder has to be made before the first
        // step.
        points_.push_back(PathPoint{i->x, i->y, 100.0f});
    }
    // Runs on failure too, so a path that was not completed still receives the points gathered so
    // far.
    ~PathBuilder() { path_->SetPoints(std::move(points_)); }
    PathBuilder(const PathBuilder&) = delete;
    PathBuilder& operator=(const PathBuilder&) = delete;

    void Add(float x, float y) {
        const PathPoint& last = points_.back();
        const float dx = x - last.x, dy = y - last.y;
        // last refers into the vector, so it is used up before push_back, which may move the
        // storage.
        length_ += std::sqrt(dx * dx + dy * dy);
        points_.push_back(PathPoint{x, y, 100.0f});
    }
    float Length() const { return length_; }

private:
    CPath* path_;
    std::vector<PathPoint> points_;
    float length_ = 0.0f;
};

// One steering step of the potential field (step 3 of a potential step).
void Steer(CInstance* i, float xgoal, float ygoal, float stepsize, int32_t target, bool checkall) {
    // Directions fan out from the straight line to the goal: with rotstep 10 they are g, g - 10, g
    // + 10, g - 20 and so on to 170 either way. The first one that works ends the step, and at
    // equal angles the g - a side wins.
    const float g = Motion_PointDirection(i->x, i->y, xgoal, ygoal);
    for (float a = 0.0f; a < 180.0f; a += s_settings.rotstep) {
        if (Motion_Potential_TryDirection(g - a, i, stepsize, target, checkall)) return;
        if (Motion_Potential_TryDirection(g + a, i, stepsize, target, checkall)) return;
    }
    // Nothing was free within the allowed turn. Turning in place brings other directions within
    // maxrot for the next step.
    if (s_settings.onspot) i->SetDirection(i->direction + s_settings.maxrot);
}

}  // namespace motion_planning_cpp

using namespace motion_planning_cpp;

void Motion_SetPlaceTest(MotionFreeTestFn test) { s_place = test; }

void Motion_SetFreeTest(MotionFreeTestFn test) { s_free = test; }

void Motion_Potential_Settings(float maxrot, float rotstep, float ahead, bool onspot) {
    // NaN is not at least 1 either.
    s_settings.maxrot = maxrot >= 1.0f ? maxrot : 1.0f;
    // The lower bound also makes the loop in Steer end, after at most 180 angles.
    s_settings.rotstep = rotstep >= 1.0f ? rotstep : 1.0f;
    s_settings.ahead = ahead >= 1.0f ? ahead : 1.0f;
    s_settings.onspot = onspot;
}

MotionPotentialSettings Motion_Potential_GetSettings() { return s_settings; }

float Motion_PointDirection(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1, dy = y2 - y1;
    // Vertical lines are answered exactly, without rounding; two equal points give 0.
    if (dx == 0.0f) {
        if (dy > 0.0f) return 270.0f;
        if (dy < 0.0f) return 90.0f;
        return 0.0f;
    }
    // Room y grows downwards, so the sign of the angle is turned round: (0, 0) to (1, 1) gives
    // atan2 45 and returns 315, and (0, 0) to (1, -1) gives -45 and returns 45.
    const float a = float(std::atan2(dy, dx) * 180.0f / 3.14159265358979323846);
    return a <= 0.0f ? -a : 360.0f - a;
}

bool Motion_Linear_Step(CInstance* i, float xgoal, float ygoal, float stepsize, int32_t target, bool checkall) {
    if (i->x == xgoal && i->y == ygoal) return true;
    const float dist = Distance(i, xgoal, ygoal);
    float nx = xgoal, ny = ygoal;
    // Goes stepsize along the line: from (0, 0) to (30, 40) with step 10, dist is 50 and the new
    // place is (6, 8). A step that reaches the goal lands on it exactly.
    if (!(stepsize >= dist)) {
        nx = i->x + (xgoal - i->x) * stepsize / dist;
        ny = i->y + (ygoal - i->y) * stepsize / dist;
    }
    if (Free(i, nx, ny, target, checkall)) {
        // The direction is taken from the old position, so it must be set before the move.
        i->SetDirection(Motion_PointDirection(i->x, i->y, nx, ny));
        i->SetPosition(nx, ny);
    }
    return stepsize >= dist;
}

bool Motion_Linear_Path(CInstance* i, CPath* path, float xgoal, float ygoal, float stepsize, int32_t target,
                        bool checkall) {
    // Refuses zero, negative and NaN steps while the path is still untouched.
    if (path == nullptr || !(stepsize > 0.0f)) return false;
    // Declared before the builder, so it is destroyed last: the path gets its points, then the
    // instance goes back.
    SavedPlace saved(i);
    // The points go into the path at once on the way out: one rebuild
    // however many steps.
    PathBuilder points(path, i);
    for (;;) {
        if (i->x == xgoal && i->y == ygoal) {
            points.Add(xgoal, ygoal);
            return true;
        }
        const float x = i->x, y = i->y;
        // The goal ends the path even when its place was not free and the instance stayed where it
        // was.
        if (Motion_Linear_Step(i, xgoal, ygoal, stepsize, target, checkall)) {
            points.Add(xgoal, ygoal);
            return true;
        }
        // No movement means the way is blocked, or the step is too small to change the
        // coordinates; trying again would loop forever.
        if (i->x == x && i->y == y) return false;
        points.Add(i->x, i->y);
    }
}

bool Motion_Potential_TryDirection(float direction, CInstance* i, float stepsize, int32_t target, bool checkall) {
    float d = direction;
    // Bounded turns: a NaN or huge direction would never come into range.
    if (!std::isfinite(d)) return false;
    // fmod first brings the value within one turn, so the loops below run once or twice at most.
    d = std::fmod(d, 360.0f);
    while (d <= 0.0f) d += 360.0f;
    while (d >= 360.0f) d -= 360.0f;
    float current = i->direction;
    if (std::isfinite(current)) {
        current = std::fmod(current, 360.0f);
        while (current < 0.0f) current += 360.0f;
    }
    float turn = std::fabs(d - current);
    // Takes the shorter way round: 350 against 10 differs by 340, which is a turn of 20.
    if (turn > 180.0f) turn = 360.0f - turn;
    if (turn > s_settings.maxrot) return false;
    const double r = double(d) * 3.14159265358979323846 / 180.0;
    const float c = float(std::cos(r)), s = float(std::sin(r));
    // Checks the place ahead steps away before the step itself: with stepsize 4 and ahead 3 it
    // tests 12 units away, then 4. Places between the two are not tested. The sine is subtracted
    // because y grows downwards.
    if (!Free(i, i->x + c * stepsize * s_settings.ahead, i->y - s * stepsize * s_settings.ahead, target, checkall))
        return false;
    const float sx = i->x + c * stepsize, sy = i->y - s * stepsize;
    if (!Free(i, sx, sy, target, checkall)) return false;
    // Passes on the direction as given, which may be negative or above 360, rather than the
    // reduced d.
    i->SetDirection(direction);
    i->SetPosition(sx, sy);
    return true;
}

bool Motion_Potential_Step(CInstance* i, float xgoal, float ygoal, float stepsize, int32_t target, bool checkall) {
    if (i->x == xgoal && i->y == ygoal) return true;
    // The last step goes straight onto the goal, without the turn limit. It reports true even when
    // the goal is taken, so callers do not wait for a place that stays occupied.
    if (Distance(i, xgoal, ygoal) <= stepsize) {
        if (Free(i, xgoal, ygoal, target, checkall)) {
            i->SetDirection(Motion_PointDirection(i->x, i->y, xgoal, ygoal));
            i->SetPosition(xgoal, ygoal);
        }
        return true;
    }
    Steer(i, xgoal, ygoal, stepsize, target, checkall);
    return false;
}

bool Motion_Potential_Path(CInstance* i, CPath* path, float xgoal, float ygoal, float stepsize, float factor,
                           int32_t target, bool checkall) {
    if (path == nullptr || !(factor >= 1.0f) || !(stepsize > 0.0f)) return false;
    // Measured before the first step: factor 2 on a goal 100 away allows a way of up to 200.
    const float longest = Distance(i, xgoal, ygoal) * factor;
    SavedPlace saved(i);
    PathBuilder points(path, i);
    float previous = 0.0f;
    int32_t stalls = 0;
    for (;;) {
        if (i->x == xgoal && i->y == ygoal) {
            points.Add(xgoal, ygoal);
            return true;
        }
        if (Distance(i, xgoal, ygoal) <= stepsize) {
            if (Free(i, xgoal, ygoal, target, checkall)) {
                i->SetDirection(Motion_PointDirection(i->x, i->y, xgoal, ygoal));
                i->SetPosition(xgoal, ygoal);
            }
            points.Add(xgoal, ygoal);
            return true;
        }
        Steer(i, xgoal, ygoal, stepsize, target, checkall);
        points.Add(i->x, i->y);
        const float length = points.Length();
        // Tested after the point was added, so a refused path may end just beyond the limit.
        if (length > longest) return false;
        if (length != previous) {
            stalls = 0;
        } else if (++stalls > 100) {
            return false;
        }
        previous = length;
    }
}
