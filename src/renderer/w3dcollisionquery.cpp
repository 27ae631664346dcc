// Collision queries: the bullet test of a shot set, the level-wide line test, the sector
// queries, and the box collision atomic.
#include "w3dcollision.h"
#include "w3dlevel.h"

#include "clump.h"
#include "collision.h"
#include "frame.h"
#include "geometry.h"
#include "material.h"
#include "w3dnode.h"
#include "watomicowner.h"
#include "world.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
Vector Sub(const Vector& a, const Vector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Dot(const Vector& a, const Vector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A zero vector comes back as zero instead of being divided by 0. A segment of no length thus gets
// a zero direction, and SphereIntersectsSegment then decides by its end points alone.
Vector Normalised(const Vector& v)
{
    float length = std::sqrt(Dot(v, v));
    return length > 0.0f ? Vector{v.x / length, v.y / length, v.z / length} : Vector{0.0f, 0.0f, 0.0f};
}

// Fixes the byte order that kGroundIdByte (0, red) and kFlagByte (1, green) index.
void SetColor(uint8_t color[4], const Rgba& rgba)
{
    color[0] = rgba.red;
    color[1] = rgba.green;
    color[2] = rgba.blue;
    color[3] = rgba.alpha;
}

// The first material colour of an atomic's geometry (opaque black without one).
Rgba FirstMaterialColor(const Atomic* atomic)
{
    const Geometry* geometry = atomic->geometry;
    if (geometry && geometry->materials.count > 0 && geometry->materials.materials[0])
        return geometry->materials.materials[0]->colour;
    return Rgba{0, 0, 0, 255};
}

} // namespace

// A green byte of 0x24 has the 0x20 bit, so the candidate is ignored and the line goes on; 0x14
// lacks it, so the candidate is accepted.
int32_t W3dCollisionStopsShots(const W3dCollisionResult* candidate)
{
    return candidate->Flags() & W3dCollisionResult::kShootThrough ? 0 : 1;
}

bool W3dSurfaceLetsShotsThrough(const Rgba& colour)
{
    uint8_t bytes[4];
    SetColor(bytes, colour);
    return (bytes[W3dCollisionResult::kFlagByte] & W3dCollisionResult::kShootThrough) != 0;
}

namespace
{
// ---- The line test ----------------------------------------------------------------------------------

struct LineContext
{
    // One line serves both the collision world and the atomics, so the distances of both are
    // fractions of the same length and can be compared directly.
    IntersectionPrimitive line;
    W3dCollisionResult* result;
    const W3dNode* ignore1;
    const W3dNode* ignore2;
    // Set by LineAtomic before it walks the atomic's triangles, so that the triangle callback need
    // not look the material up again.
    Rgba atomicColor;
    /// The world matrix of the atomic being walked: its triangles' normals are in its own space.
    const Matrix* atomicMatrix;
};

/// An atomic triangle's normal (in the atomic's space) turned into the world's, unit length; as
/// it is without a matrix.
Vector WorldNormal(const Vector& normal, const Matrix* matrix)
{
    if (!matrix)
        return normal;
    Vector turned;
    Vector::TransformVector(&turned, &normal, matrix);
    // A scale in the matrix would change the length, so the turned normal is brought back to 1;
    // one that has shrunk to almost nothing is given up for the untransformed normal.
    const float length = std::sqrt(Dot(turned, turned));
    return length > 1e-6f ? Vector{turned.x / length, turned.y / length, turned.z / length} : normal;
}

// Offers a candidate; on acceptance the result is cleared and holds it.
void OfferLineCandidate(LineContext* context, const Vector& normal, float distance, int32_t kind, const Rgba& color)
{
    W3dCollisionResult* result = context->result;
    // An equal distance gets through, so of two accepted candidates at the same distance the later
    // one wins. After Clear the distance is FLT_MAX, which lets the first one in.
    if (distance > result->distance)
        return;
    if (result->filter)
    {
        // The filter is shown a separate record, so that a refusal leaves the best hit found so
        // far untouched.
        W3dCollisionResult candidate;
        candidate.Clear();
        candidate.hit = 1;
        candidate.normal = normal;
        candidate.distance = distance;
        candidate.kind = kind;
        SetColor(candidate.color, color);
        candidate.node = result->node;
        candidate.hitNode = kind == W3dCollisionResult::kAtomicTriangle ? result->node : nullptr;
        if (!result->filter(&candidate))
            return;
    }
    // Clear wipes these two as well, yet the filter is needed for the candidates to come and the
    // node for further triangles of the same atomic.
    W3dCollisionFilter filter = result->filter;
    W3dNode* node = result->node;
    result->Clear();
    result->filter = filter;
    result->node = node;
    result->hit = 1;
    result->normal = normal;
    result->distance = distance;
    result->kind = kind;
    SetColor(result->color, color);
    // LineAtomic moves node on to each owner it tests, whether or not a triangle is accepted, so
    // the owner of the winning triangle is kept apart in hitNode. For a world triangle it stays
    // null.
    if (kind == W3dCollisionResult::kAtomicTriangle)
        result->hitNode = node;
}

CollisionTriangle* StaticTriangle(IntersectionPrimitive*, WorldSector* sector, CollisionTriangle* triangle,
                                  float distance, void* data)
{
    auto* context = static_cast<LineContext*>(data);
    // The normal is passed on unturned, unlike that of an atomic's triangle. Returning the
    // triangle asks for the next one, since the nearest is known just when the walk is over.
    OfferLineCandidate(context, triangle->normal, distance, W3dCollisionResult::kStaticTriangle,
                       CollisionTriangleGetMaterialColor(sector, triangle->index));
    return triangle;
}

CollisionTriangle* AtomicLineTriangle(IntersectionPrimitive*, CollisionTriangle* triangle, float distance, void* data)
{
    auto* context = static_cast<LineContext*>(data);
    OfferLineCandidate(context, WorldNormal(triangle->normal, context->atomicMatrix), distance,
                       W3dCollisionResult::kAtomicTriangle, context->atomicColor);
    return triangle;
}

Atomic* LineAtomic(IntersectionPrimitive*, WorldSector*, Atomic* atomic, float, void* data)
{
    auto* context = static_cast<LineContext*>(data);
    W3dNode* owner = AtomicOwner::GetOwner(atomic);
    // An atomic without an owner is not tested at all, and neither are those of the two ignored
    // nodes.
    if (!owner || owner == context->ignore1 || owner == context->ignore2)
        return atomic;
    // The atomic pass keeps the hit flag over atomics that add nothing.
    int32_t hit = context->result->hit;
    // Must be set before the triangles are walked: the filter's candidate and the accepted result
    // both take their owner from here.
    context->result->node = owner;
    context->atomicColor = FirstMaterialColor(atomic);
    context->atomicMatrix = atomic->object.frame ? Frame::GetWorldMatrix(atomic->object.frame) : nullptr;
    Atomic::ForAllIntersections(atomic, &context->line, AtomicLineTriangle, context);
    context->result->hit |= hit;
    return atomic;
}

// ---- The bullet test ----------------------------------------------------------------------------------

struct SegmentContext
{
    W3dCollisionQuery* query;
    Vector* segment;
    float margin;
    Vector direction;
    // Stays 0 until the walk meets a volume without children. While it is 0, a hit lets the walk
    // into the children, but distance, hit type and hit volume are not recorded and TestVolume
    // puts the hit flag back.
    int32_t leaf;
    // The end of the line that the recorded direct hit was measured on. It starts as the segment's
    // own end and is handed back once the walk is done.
    Vector endCopy;
    // The atomic being walked.
    IntersectionPrimitive line;
    Rgba atomicColor;
    const Matrix* atomicMatrix;
    // The nearest triangle of the atomic being walked, and how far along the segment the nearest
    // direct hit of the volumes walked so far lies: each atomic's line reaches past the segment's
    // end by its own sphere's radius, so their shares are not comparable, their lengths are.
    Vector triangleNormal;
    float bestLength;
    // The volume being walked: the query's hit volume when one of its atomics wins.
    W3dCollisionNode* volume;
};

CollisionTriangle* SegmentTriangle(IntersectionPrimitive*, CollisionTriangle* triangle, float distance, void* data)
{
    auto* context = static_cast<SegmentContext*>(data);
    W3dCollisionQuery* query = context->query;
    // Strictly nearer, so the first of two triangles at the same distance is kept. SegmentAtomic
    // sets the limit anew for each atomic it walks.
    if (!(distance < query->triangleDistance))
        return triangle;
    if (query->filter)
    {
        W3dCollisionResult candidate;
        candidate.Clear();
        candidate.hit = 1;
        candidate.normal = WorldNormal(triangle->normal, context->atomicMatrix);
        candidate.distance = distance;
        candidate.kind = W3dCollisionResult::kAtomicTriangle;
        // SegmentAtomic has put the atomic's material colour into the query before this walk, as
        // it does whenever there is a filter; the filter reads its flags from this copy.
        std::memcpy(candidate.color, query->color, sizeof(candidate.color));
        candidate.node = query->node;
        if (!query->filter(&candidate))
            return triangle;
    }
    // Only the atomic's nearest triangle is noted here: the hit of a volume walked before, nearer
    // than this one, stays the query's until SegmentAtomic finds this one nearer.
    query->triangleDistance = distance;
    context->triangleNormal = WorldNormal(triangle->normal, context->atomicMatrix);
    return triangle;
}

void SegmentAtomic(SegmentContext* context, Atomic* atomic)
{
    W3dCollisionQuery* query = context->query;
    // A cheap test first: an atomic whose sphere the widened segment misses has none of its
    // triangles walked and changes nothing in the query.
    const Sphere sphere = *Atomic::GetWorldBoundingSphere(atomic);
    if (!SphereIntersectsSegment(&sphere, &context->direction, context->segment, context->margin))
        return;
    // Above the 1.05 tested below, so if no triangle is accepted the value itself says so.
    query->triangleDistance = 1.1f;
    context->atomicMatrix = atomic->object.frame ? Frame::GetWorldMatrix(atomic->object.frame) : nullptr;
    const Vector& d = context->direction;
    // The line runs on past the end by the sphere's radius. For a segment from x = 0 to 10 and a
    // radius of 2 it ends at 12, and a triangle at x = 9 is met at 9 / 12 = 0.75.
    Vector pushedEnd = {context->segment[1].x + d.x * sphere.radius, context->segment[1].y + d.y * sphere.radius,
                        context->segment[1].z + d.z * sphere.radius};
    context->line.type = kIntersectLine;
    context->line.data.line = {context->segment[0], pushedEnd};

    uint8_t savedColor[4];
    // The colour may belong to a nearer hit found earlier. It is kept here, because the filter
    // needs this atomic's colour in its place, and put back if this atomic does not win.
    std::memcpy(savedColor, query->color, sizeof(savedColor));
    bool colorTaken = false;
    if (query->filter)
    {
        SetColor(query->color, FirstMaterialColor(atomic));
        colorTaken = true;
    }
    Atomic::ForAllIntersections(atomic, &context->line, SegmentTriangle, context);

    const Vector pushed = Sub(pushedEnd, context->segment[0]);
    const float length = query->triangleDistance * std::sqrt(Dot(pushed, pushed));
    if (query->triangleDistance < 1.05f && (!context->leaf || length < context->bestLength))
    {
        query->hit = 1;
        SetColor(query->color, FirstMaterialColor(atomic));
        if (context->leaf)
        {
            // distance is a share of the pushed line, so it has a meaning just together with
            // endCopy, and the two are stored side by side. A direct hit also replaces a graze
            // recorded before it.
            query->distance = query->triangleDistance;
            query->hitType = W3dCollisionQuery::kDirectHit;
            query->normal = context->triangleNormal;
            query->kind = W3dCollisionResult::kAtomicTriangle;
            context->endCopy = pushedEnd;
            context->bestLength = length;
            query->hitVolume = context->volume;
        }
        return;
    }
    if (query->triangleDistance < 1.05f && colorTaken)
    {
        // A direct hit farther than one found before: the nearer stays, with its colour.
        std::memcpy(query->color, savedColor, sizeof(savedColor));
        return;
    }
    // With a bullet that has a width, an atomic near the path counts even when no triangle was
    // met, but not once a direct hit is recorded.
    if (query->hitType != W3dCollisionQuery::kDirectHit && context->margin > 0.0f)
    {
        Vector toCentre = Sub(sphere.centre, context->segment[0]);
        // Of several grazes, the one whose centre lies most nearly straight ahead of the start
        // wins. bestCosine starts at -1.1, below what a cosine can be, so the first one is taken.
        float cosine = Dot(d, Normalised(toCentre));
        if (cosine > query->bestCosine)
        {
            query->hit = 1;
            if (context->leaf)
            {
                query->bestCosine = cosine;
                query->hitType = W3dCollisionQuery::kGraze;
                query->hitVolume = context->volume;
                Vector pushed = Sub(pushedEnd, context->segment[0]);
                query->distance = std::sqrt(Dot(toCentre, toCentre)) / std::sqrt(Dot(pushed, pushed));
            }
            return;
        }
    }
    if (colorTaken)
        std::memcpy(query->color, savedColor, sizeof(savedColor));
}

// Returns 1 whatever the atomic gave, as a later atomic of the node may be nearer.
int32_t SegmentNodeAtomic(W3dNode*, Atomic* atomic, void* data)
{
    SegmentAtomic(static_cast<SegmentContext*>(data), atomic);
    return 1;
}

// Tells VisitVolume whether to go on into the volume's children. The sphere is tested before the
// atomics, so a miss here costs no triangle work.
bool TestVolume(SegmentContext* context, W3dCollisionNode* volume)
{
    // Copied, because GetWorldSphere hands out one shared record.
    const Sphere sphere = *volume->GetWorldSphere();
    if (!SphereIntersectsSegment(&sphere, &context->direction, context->segment, context->margin))
        return false;
    // A frame sphere has no atomics, so touching it is enough to open its children and nothing is
    // recorded in the query.
    if (volume->kind & W3dCollisionNode::kFrameSphere)
        return true;
    W3dCollisionQuery* query = context->query;
    int32_t hitBefore = query->hit;
    context->volume = volume;
    if (volume->kind & W3dCollisionNode::kAtomic)
        SegmentAtomic(context, volume->atomic);
    else if ((volume->kind & W3dCollisionNode::kNode) && volume->node)
    {
        // Set before the atomics are walked, since the filter's candidate takes its node from the
        // query.
        query->node = volume->node;
        volume->node->ForAllAtomics(SegmentNodeAtomic, context);
    }
    bool success = query->hit != 0;
    // Inner volumes only steer the descent.
    if (!context->leaf)
        query->hit = hitBefore;
    return success;
}

/// Parents before children; a volume the segment misses keeps the walk out of its children.
void VisitVolume(SegmentContext* context, W3dCollisionNode* root)
{
    for (W3dCollisionNode* volume = root; volume;)
    {
        if (volume->children.GetCount() == 0)
            context->leaf = 1;
        const bool inside = TestVolume(context, volume);
        // Children are reached just through a parent that passed, so a parent's sphere has to
        // reach around its children or hits on them are lost. An atomic or node volume with
        // children must also yield a hit, not merely a touched sphere.
        volume = W3dCollisionNode::NextInSubtree(root, volume, inside);
    }
}

// ---- Sectors ----------------------------------------------------------------------------------------------

WorldSector* FirstSector(IntersectionPrimitive*, WorldSector* sector, void* data)
{
    *static_cast<WorldSector**>(data) = sector;
    // Null ends the walk, so the first sector reported is the one kept; CollectSector returns its
    // sector to be given the rest.
    return nullptr;
}

WorldSector* CollectSector(IntersectionPrimitive*, WorldSector* sector, void* data)
{
    static_cast<HbPtrArray*>(data)->Add(sector);
    return sector;
}
} // namespace

// ---- Records ----------------------------------------------------------------------------------------------

void W3dCollisionResult::Clear()
{
    hit = 0;
    normal = {0.0f, 0.0f, 0.0f};
    for (Vector& v : spare)
        v = {0.0f, 0.0f, 0.0f};
    // Larger than the share of any real hit, so the first accepted candidate counts as nearer.
    distance = FLT_MAX;
    kind = 0;
    std::memset(color, 0, sizeof(color));
    node = nullptr;
    hitNode = nullptr;
    // The filter goes too, so a caller stores it after Clear or Reset, not before.
    filter = nullptr;
}

void W3dCollisionQuery::Reset()
{
    Clear();
    // Must follow Clear, which sets FLT_MAX. A hit on the line has a share of 1 at most, so 1.05
    // still reads as nothing found.
    distance = 1.05f;
    triangleDistance = 1.05f;
    hitType = kNoHit;
    bestCosine = -1.1f;
    hitVolume = nullptr;
}

// ---- Queries ----------------------------------------------------------------------------------------------

int32_t W3dCollisionTree::CollideSegment(W3dCollisionQuery* query, Vector* segment, float margin)
{
    // The query's earlier content is not cleared here: with an empty tree the function returns
    // whatever hit the caller left, which is 0 after Reset.
    SegmentContext context = {};
    context.query = query;
    context.segment = segment;
    context.margin = margin;
    // Worked out once from the caller's ends and used for the sphere tests, the pushed ends and
    // the graze cosine alike.
    context.direction = Normalised(Sub(segment[1], segment[0]));
    context.leaf = 0;
    context.endCopy = segment[1];
    context.bestLength = FLT_MAX;
    if (mRoot)
        VisitVolume(&context, mRoot);
    // Written after the walk, because the volumes are tested against the original end throughout.
    // Without a direct hit this stores the same end again.
    segment[1] = context.endCopy;
    return query->hit;
}

int32_t CollisionTestLineEx(World* mainWorld, World* collisionWorld, const Vector* start, const Vector* end,
                            const W3dNode* ignore1, const W3dNode* ignore2, W3dCollisionResult* result,
                            W3dCollisionFilter filter)
{
    result->Clear();
    // Clear has just emptied the filter, so it is stored afterwards and before the first triangle
    // is offered.
    result->filter = filter;
    LineContext context = {};
    context.line.type = kIntersectLine;
    context.line.data.line = {*start, *end};
    context.result = result;
    context.ignore1 = ignore1;
    context.ignore2 = ignore2;
    if (collisionWorld)
        World::ForAllTriangleIntersections(collisionWorld, &context.line, StaticTriangle, &context);
    // The atomics compete with the hit already found in the collision world: OfferLineCandidate
    // drops those farther than it, so a wall hides what stands behind it.
    if (mainWorld)
        World::ForAllAtomicIntersections(mainWorld, &context.line, LineAtomic, &context);
    // A miss leaves the normal at zero, and it is then not divided.
    float length = std::sqrt(Dot(result->normal, result->normal));
    if (length > 0.0f)
        result->normal = {result->normal.x / length, result->normal.y / length, result->normal.z / length};
    return result->hit;
}

int32_t CollisionTestLine(const W3dLevel* level, const Vector* start, const Vector* end, const W3dNode* ignore1,
                          const W3dNode* ignore2, W3dCollisionResult* result, W3dCollisionFilter filter)
{
    if (!level)
    {
        // Cleared here as well, so that a caller reading the record without a level sees a miss
        // and not the outcome of an earlier test.
        result->Clear();
        result->filter = filter;
        return 0;
    }
    return CollisionTestLineEx(level->GetMainWorld(), level->GetCollisionWorld(), start, end, ignore1, ignore2, result,
                               filter);
}

Rgba CollisionTriangleGetMaterialColor(const WorldSector* sector, int32_t triangle)
{
    const World* world = WorldSector::GetWorld(sector);
    if (!world || triangle < 0 || triangle >= sector->numTriangles || !sector->triangles)
        return Rgba{0, 0, 0, 255};
    const Triangle& record = static_cast<const Triangle*>(sector->triangles)[triangle];
    // A triangle's material number counts from its sector's base: base 8 and number 2 give entry
    // 10 of the world's list. A negative number becomes -1 and ends as opaque black, whose green
    // byte of 0 carries no flags, so it stops shots.
    int32_t index = record.material < 0 ? -1 : sector->materialBase + record.material;
    if (index < 0 || index >= world->materials.count || !world->materials.materials[index])
        return Rgba{0, 0, 0, 255};
    return world->materials.materials[index]->colour;
}

WorldSector* LevelFindSectorAtPoint(World* collisionWorld, const Vector* point)
{
    if (!collisionWorld)
        return nullptr;
    IntersectionPrimitive primitive = {};
    primitive.type = kIntersectPoint;
    primitive.data.point = *point;
    // Stays null unless the walk reports a sector.
    WorldSector* found = nullptr;
    World::ForAllSectorIntersections(collisionWorld, &primitive, FirstSector, &found);
    return found;
}

void LevelCollectSectorsInSphere(HbPtrArray* array, World* collisionWorld, const Sphere* sphere)
{
    if (!collisionWorld)
        return;
    IntersectionPrimitive primitive = {};
    primitive.type = kIntersectSphere;
    primitive.data.sphere = *sphere;
    // CollectSector adds to what the array already holds; a caller that wants just this sphere's
    // sectors empties it first.
    World::ForAllSectorIntersections(collisionWorld, &primitive, CollectSector, array);
}

bool SphereIntersectsSegment(const Sphere* sphere, const Vector* direction, const Vector* segment, float margin)
{
    float reach = sphere->radius + margin;
    float reach2 = reach * reach;
    Vector toStart = Sub(segment[0], sphere->centre);
    Vector toEnd = Sub(segment[1], sphere->centre);
    // The ends are tested first and touching counts, which also covers a segment that lies wholly
    // inside the sphere.
    if (Dot(toStart, toStart) <= reach2 || Dot(toEnd, toEnd) <= reach2)
        return true;
    Vector along = Sub(sphere->centre, segment[0]);
    // direction has unit length, so t is a distance from the start and can be compared with the
    // segment's length.
    float t = Dot(along, *direction);
    Vector span = Sub(segment[1], segment[0]);
    float length = std::sqrt(Dot(span, span));
    if (!(t > 0.0f && t < length))
        return false;
    // Take a segment from x = 0 to 10, a centre at (4, 3, 0) and radius 2: t is 4 and the squared
    // distance 9. A margin of 1.5 gives a squared reach of 12.25 and passes; 0.5 gives 6.25 and
    // fails.
    Vector closest = {segment[0].x + direction->x * t - sphere->centre.x,
                      segment[0].y + direction->y * t - sphere->centre.y,
                      segment[0].z + direction->z * t - sphere->centre.z};
    return Dot(closest, closest) < reach2;
}

// ---- The box collision atomic ------------------------------------------------------------------------------

Atomic* CreateBoxGeometry(const float box[6])
{
    const float hi[3] = {box[0], box[1], box[2]};
    const float lo[3] = {box[3], box[4], box[5]};
    Material* material = Material::Create();
    Geometry* geometry = Geometry::Create(24, 12, kGeometryPositions | kGeometryNormals);
    // Either may have failed alone, so whichever was made is given back before returning null.
    if (!material || !geometry)
    {
        if (material)
            Material::Destroy(material);
        if (geometry)
            Geometry::Destroy(geometry);
        return nullptr;
    }
    // All zero, so the box starts with no ground id and no flags; AtomicSetCollisionMask can OR
    // its bits into the green byte later.
    material->colour = Rgba{0, 0, 0, 0};
    material->surface = SurfaceProperties{0.4f, 0.0f, 0.7f};

    // Faces +y, +x, -y, -x, -z, +z; each with the two in-plane axes ordered so that the
    // triangles (0, 1, 2) and (3, 2, 1) face out.
    struct Face
    {
        int32_t axis;
        bool positive;
    };
    const Face faces[6] = {{1, true}, {0, true}, {1, false}, {0, false}, {2, false}, {2, true}};
    MorphTarget& target = geometry->morphTargets[0];
    for (int32_t f = 0; f < 6; ++f)
    {
        int32_t n = faces[f].axis;
        // Taken in cyclic order, e1 cross e2 points along +n: for y they are z and x. Swapping
        // them for a negative face turns the winding round, so the same vertex numbers face out
        // there too.
        int32_t e1 = (n + 1) % 3, e2 = (n + 2) % 3;
        if (!faces[f].positive)
            std::swap(e1, e2);
        // Bit 0 of v picks the high side on e1 and bit 1 the high side on e2. On the +y face v = 2
        // is the corner with low z and high x. The faces share no vertices, because their normals
        // differ.
        for (int32_t v = 0; v < 4; ++v)
        {
            float p[3];
            p[n] = faces[f].positive ? hi[n] : lo[n];
            p[e1] = (v & 1) ? hi[e1] : lo[e1];
            p[e2] = (v & 2) ? hi[e2] : lo[e2];
            float normal[3] = {0.0f, 0.0f, 0.0f};
            normal[n] = faces[f].positive ? 1.0f : -1.0f;
            target.positions[4 * f + v] = {p[0], p[1], p[2]};
            target.normals[4 * f + v] = {normal[0], normal[1], normal[2]};
        }
        // Face 2 uses vertices 8 to 11 and triangles 4 and 5.
        uint16_t base = uint16_t(4 * f);
        Triangle* first = &geometry->triangles[2 * f];
        Geometry::SetTriangleVertices(geometry, first, base, uint16_t(base + 1), uint16_t(base + 2));
        Geometry::SetTriangleVertices(geometry, first + 1, uint16_t(base + 3), uint16_t(base + 2), uint16_t(base + 1));
        Geometry::SetTriangleMaterial(geometry, first, material);
        Geometry::SetTriangleMaterial(geometry, first + 1, material);
    }
    // Needs the finished positions, and Unlock in turn comes after the vertices, triangles and
    // materials are all in place.
    MorphTarget::CalcBoundingSphere(&target, &target.boundingSphere);
    Geometry::Unlock(geometry);

    Atomic* atomic = Atomic::Create();
    // Not tried without an atomic, so the failure branch below never has a frame to free.
    Frame* frame = atomic ? Frame::Create() : nullptr;
    if (atomic && frame)
    {
        Atomic::SetFrame(atomic, frame);
        Atomic::SetGeometry(atomic, geometry, 0);
        // Makes the box visible to collision tests and keeps it from being drawn, without touching
        // the other flags.
        atomic->object.flags = uint8_t((atomic->object.flags | kAtomicCollisionTest) & ~kAtomicRender);
    }
    else
    {
        if (atomic)
            Atomic::Destroy(atomic);
        // Falls through on purpose: the releases below then free the geometry and material on
        // failure as well.
        atomic = nullptr;
    }
    // The atomic and the geometry hold their own references now.
    Geometry::Destroy(geometry);
    Material::Destroy(material);
    return atomic;
}
