// Tests of pipelines: building and executing, the graph sort and its errors, node
// life-cycle callbacks across pipelines, the cluster analysis (slots, continue masks, input
// requirements, packet release), finding nodes and the default render state.
#include "engine.h"
#include "error.h"
#include "memory.h"
#include "pipeheap.h"
#include "pipeline.h"
#include "testdevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pipeline_test
{
namespace
{

namespace
{

// Fetches the recorded error into a local and answers its code. Tests also call it with the answer
// dropped, so that the next code they take belongs to the call under test.
int32_t TakeError()
{
    Error e;
    Error::Get(&e);
    return e.code;
}

// ---- Node definitions the tests build ---------------------------------------------------------------

struct Counts
{
    int32_t bodies = 0;
    int32_t nodeInits = 0;
    int32_t nodeTerms = 0;
    int32_t pipelineNodeInits = 0;
    int32_t pipelineNodeTerms = 0;
    int32_t configs = 0;
    // The data pointer the latest body received, to compare with the one handed to Execute.
    void* lastData = nullptr;
};
// The callbacks are plain functions without access to the fixture, so counts and answers live at
// file level, and the fixture's SetUp resets them for each test.
Counts sCounts;
// What CountingBody returns: 1 lets the execution succeed, 0 makes it fail.
int32_t sBodyAnswer = 1;
int32_t sPipelineNodeInitAnswer = 1;

int32_t CountingBody(PipelineNode*, const NodeExecutionParameters* parameters)
{
    ++sCounts.bodies;
    sCounts.lastData = parameters->data;
    return sBodyAnswer;
}
int32_t CountingNodeInit(NodeDefinition*)
{
    ++sCounts.nodeInits;
    return 1;
}
void CountingNodeTerm(NodeDefinition*)
{
    ++sCounts.nodeTerms;
}
// Counts before answering, so a refused initialisation is counted too.
int32_t CountingPipelineNodeInit(PipelineNode*)
{
    ++sCounts.pipelineNodeInits;
    return sPipelineNodeInitAnswer;
}
void CountingPipelineNodeTerm(PipelineNode*)
{
    ++sCounts.pipelineNodeTerms;
}
int32_t CountingConfig(PipelineNode*, Pipeline*)
{
    ++sCounts.configs;
    return 1;
}

// Builds a definition with the six counting callbacks set and the other fields zero: no clusters,
// no private data, not editable. The name and the output array are stored as pointers, so both
// must outlive the definition. Nodes refer back to the definition as well, so a test keeps it
// alive until the pipeline is destroyed.
NodeDefinition Counting(const char* name, int32_t numOutputs = 0, const NodeOutput* outputs = nullptr)
{
    NodeDefinition d = {};
    d.name = name;
    d.body = CountingBody;
    d.nodeInit = CountingNodeInit;
    d.nodeTerm = CountingNodeTerm;
    d.pipelineNodeInit = CountingPipelineNodeInit;
    d.pipelineNodeTerm = CountingPipelineNodeTerm;
    d.pipelineNodeConfig = CountingConfig;
    d.numOutputs = numOutputs;
    d.outputs = outputs;
    return d;
}

// One element more than a node may have, so that the definition with too many outputs in the
// editing test still points at an array of the length it claims.
const NodeOutput kPassAll[kNodeMaxOutputs + 1] = {};

class Pipelines : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        sCounts = {};
        sBodyAnswer = 1;
        sPipelineNodeInitAnswer = 1;
        StartEngine();
    }

    /// Locked, with the definitions appended in one call.
    Pipeline* Build(std::vector<NodeDefinition*> definitions)
    {
        // The checks here are EXPECT, because gtest's ASSERT macros can't be used in a function
        // that returns a value. The caller destroys the pipeline.
        Pipeline* pipeline = Pipeline::Create();
        EXPECT_NE(pipeline, nullptr);
        EXPECT_EQ(Pipeline::Lock(pipeline), pipeline);
        // AppendNodes takes a list ended by null. The vector was passed by value, so the caller's
        // list stays as it was.
        definitions.push_back(nullptr);
        EXPECT_EQ(Pipeline::AppendNodes(pipeline, nullptr, definitions.data()), pipeline);
        return pipeline;
    }
};

// ---- Building and executing -------------------------------------------------------------------------------

TEST_F(Pipelines, OneNodePipelineRunsItsBodyOnce)
{
    NodeDefinition only = Counting("only.node");
    Pipeline* pipeline = Pipeline::Create();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->locked, 0);
    EXPECT_EQ(pipeline->numNodes, 0);
    ASSERT_EQ(Pipeline::Lock(pipeline), pipeline);
    EXPECT_EQ(Pipeline::Lock(pipeline), pipeline) << "a locked pipeline comes back unchanged";
    // A value no index can have, so the 0 checked below must have been written by AppendNodes.
    int32_t first = -5;
    NodeDefinition* list[] = {&only, nullptr};
    ASSERT_EQ(Pipeline::AppendNodes(pipeline, &first, list), pipeline);
    EXPECT_EQ(first, 0);
    ASSERT_EQ(Pipeline::Unlock(pipeline), pipeline);

    EXPECT_EQ(pipeline->locked, 0);
    EXPECT_EQ(pipeline->numNodes, 1);
    EXPECT_EQ(pipeline->entryNode, 0);
    EXPECT_EQ(pipeline->packetNumSlots, 0);
    EXPECT_EQ(pipeline->numInputRequirements, 0);
    EXPECT_EQ(pipeline->nodes[0].continueMasks[0], 0xFFFFFFFFu) << "no entries: every bit set";
    EXPECT_EQ(pipeline->nodes[0].outputs, nullptr) << "a node without outputs gets no array";
    EXPECT_LT(pipeline->blockSize, size_t(4096)) << "the block is shrunk to what the tables use";
    EXPECT_EQ(sCounts.nodeInits, 1);
    EXPECT_EQ(sCounts.pipelineNodeInits, 1);
    EXPECT_EQ(sCounts.configs, 1);

    // The address of this local travels through Execute to the body, which notes it in lastData.
    int data = 7;
    EXPECT_EQ(Pipeline::Execute(pipeline, &data, 1), pipeline);
    EXPECT_EQ(sCounts.bodies, 1);
    EXPECT_EQ(sCounts.lastData, &data);
    sBodyAnswer = 0;
    EXPECT_EQ(Pipeline::Execute(pipeline, &data, 0), nullptr) << "a failing body fails the execution";

    // Destroying an unlocked pipeline winds its node down first, and as this was the definition's
    // last use, nodeTerm runs as well.
    Pipeline::Destroy(pipeline);
    EXPECT_EQ(sCounts.pipelineNodeTerms, 1);
    EXPECT_EQ(sCounts.nodeTerms, 1);
}

TEST_F(Pipelines, ExecuteRefusesNullLockedAndEmptyPipelines)
{
    // The two pipelines differ in why they are refused: one has no nodes, the other has a node but
    // was not unlocked. The body count staying at 0 shows that the refusal comes before a body
    // runs.
    NodeDefinition only = Counting("only.node");
    Pipeline* empty = Pipeline::Create();
    Pipeline* locked = Build({&only});
    EXPECT_EQ(Pipeline::Execute(nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(Pipeline::Execute(empty, nullptr, 1), nullptr);
    EXPECT_EQ(Pipeline::Execute(locked, nullptr, 1), nullptr);
    EXPECT_EQ(sCounts.bodies, 0);
    Pipeline::Destroy(empty);
    Pipeline::Destroy(locked);
    EXPECT_EQ(sCounts.pipelineNodeTerms, 0) << "nodes of a locked pipeline were never initialised";
}

TEST_F(Pipelines, RelockingUndoesTheNodesAndUnlockingRedoesThem)
{
    NodeDefinition a = Counting("a.node", 1, kPassAll);
    NodeDefinition b = Counting("b.node", 1, kPassAll);
    Pipeline* pipeline = Build({&a, &b});
    ASSERT_EQ(Pipeline::Unlock(pipeline), pipeline);
    // Nodes appended in one call are chained through their output 0, and the last one's output
    // stays unconnected, which is -1.
    EXPECT_EQ(pipeline->nodes[0].outputs[0], 1);
    EXPECT_EQ(pipeline->nodes[1].outputs[0], -1);

    ASSERT_EQ(Pipeline::Lock(pipeline), pipeline);
    // Locking takes back what Unlock set up: both nodes are terminated, and as no other pipeline
    // uses the definitions, their nodeTerm runs too.
    EXPECT_EQ(sCounts.pipelineNodeTerms, 2);
    EXPECT_EQ(sCounts.nodeTerms, 2);
    EXPECT_EQ(pipeline->nodes[0].outputs[0], 1) << "outputs survive the return to the locked layout";
    NodeDefinition c = Counting("c.node");
    NodeDefinition* more[] = {&c, nullptr};
    ASSERT_EQ(Pipeline::AppendNodes(pipeline, nullptr, more), pipeline);
    // c came in a separate call, so nothing leads to it yet. Without this link Unlock would find a
    // node without input. Outputs may be set by hand like this while the pipeline is locked.
    pipeline->nodes[1].outputs[0] = 2;
    ASSERT_EQ(Pipeline::Unlock(pipeline), pipeline);
    EXPECT_EQ(pipeline->numNodes, 3);
    // Two from the first Unlock and three from the second, since the relock had brought the use
    // counts back to 0.
    EXPECT_EQ(sCounts.nodeInits, 5);
    int32_t index = -1;
    EXPECT_EQ(Pipeline::FindNode(pipeline, "c.node", nullptr, &index), &pipeline->nodes[2]);
    EXPECT_EQ(index, 2);
    Pipeline::Destroy(pipeline);
}

TEST_F(Pipelines, AppendingBehindANodeWithoutOutputsLeavesThePipelineAsItWas)
{
    NodeDefinition a = Counting("a.node");
    NodeDefinition b = Counting("b.node");
    NodeDefinition keep = Counting("keep.node", 1, kPassAll);
    Pipeline* pipeline = Build({&keep});
    // a has no output that could lead to b, so the list can't be chained and the call has to undo
    // what it had added.
    NodeDefinition* list[] = {&a, &b, nullptr};
    int32_t first = -5;
    EXPECT_EQ(Pipeline::AppendNodes(pipeline, &first, list), nullptr);
    // The index is written on success alone.
    EXPECT_EQ(first, -5);
    EXPECT_EQ(pipeline->numNodes, 1);
    EXPECT_EQ(pipeline->nodes[0].outputs[0], -1);
    NodeDefinition* none[] = {nullptr};
    EXPECT_EQ(Pipeline::AppendNodes(pipeline, nullptr, none), nullptr);
    EXPECT_EQ(TakeError(), kErrNone) << "no definitions records nothing";
    Pipeline::Destroy(pipeline);
}

TEST_F(Pipelines, NodeInitAndTermAreCountedAcrossPipelines)
{
    NodeDefinition shared = Counting("shared.node");
    Pipeline* first = Build({&shared});
    Pipeline* second = Build({&shared});
    ASSERT_EQ(Pipeline::Unlock(first), first);
    ASSERT_EQ(Pipeline::Unlock(second), second);
    // The use count rises by one per unlocked pipeline. nodeInit runs on the step from 0 to 1 and
    // nodeTerm on the step back to 0, while the pipeline-node callbacks run once per node.
    EXPECT_EQ(shared.useCount, 2);
    EXPECT_EQ(sCounts.nodeInits, 1);
    EXPECT_EQ(sCounts.pipelineNodeInits, 2);
    Pipeline::Destroy(first);
    EXPECT_EQ(sCounts.nodeTerms, 0);
    EXPECT_EQ(sCounts.pipelineNodeTerms, 1);
    Pipeline::Destroy(second);
    EXPECT_EQ(sCounts.nodeTerms, 1);
    EXPECT_EQ(shared.useCount, 0);

    // A refusing pipeline-node init gives the use counts back and leaves the pipeline locked.
    NodeDefinition a = Counting("a.node", 1, kPassAll);
    NodeDefinition b = Counting("b.node");
    sCounts = {};
    Pipeline* refused = Build({&a, &b});
    // A node without this callback can't refuse, so b gets through and the refusal comes from a.
    // Clearing it after Build still works, because the node looks it up in the definition.
    b.pipelineNodeInit = nullptr;
    sPipelineNodeInitAnswer = 0;
    EXPECT_EQ(Pipeline::Unlock(refused), nullptr);
    EXPECT_EQ(refused->locked, 1);
    EXPECT_EQ(a.useCount, 0);
    EXPECT_EQ(b.useCount, 0);
    // Both definitions had been initialised by the time a refused, so both need their nodeTerm.
    // The pipeline-node term is owed to b alone, as a's initialisation did not succeed.
    EXPECT_EQ(sCounts.nodeInits, 2);
    EXPECT_EQ(sCounts.nodeTerms, 2);
    EXPECT_EQ(sCounts.pipelineNodeTerms, 1) << "only b, initialised before a, is undone";
    EXPECT_EQ(refused->nodes[0].outputs[0], 1) << "back in the locked layout";
    sPipelineNodeInitAnswer = 1;
    EXPECT_EQ(Pipeline::Unlock(refused), refused) << "and can be unlocked once the node accepts";
    Pipeline::Destroy(refused);
}

TEST_F(Pipelines, AnEditableDefinitionGoesWithItsLastNode)
{
    // Taken from the engine's memory functions because the pipeline, not the test, frees an
    // editable definition.
    auto* editable = static_cast<NodeDefinition*>(Memory::AllocateZeroed(1, sizeof(NodeDefinition), 0));
    ASSERT_NE(editable, nullptr);
    *editable = Counting("editable.node");
    // Has to follow the assignment above, which copies a definition whose flag is 0.
    editable->editable = 1;
    Pipeline* first = Build({editable});
    Pipeline* second = Build({editable});
    ASSERT_EQ(Pipeline::Unlock(first), first);
    ASSERT_EQ(Pipeline::Unlock(second), second);
    Pipeline::Destroy(first);
    // Destroying the first pipeline lowers the use count from 2 to 1, so the definition must stay.
    EXPECT_EQ(TestMemory::live.count(editable), 1u) << "still used by the second pipeline";
    Pipeline::Destroy(second);
    // The pointer is dangling by now; it serves as a key to look up and must not be followed.
    EXPECT_EQ(TestMemory::live.count(editable), 0u);
    EXPECT_EQ(sCounts.nodeTerms, 1);

    // Shared by two pipelines that stay locked (no use counted): freed once, with the second.
    editable = static_cast<NodeDefinition*>(Memory::AllocateZeroed(1, sizeof(NodeDefinition), 0));
    ASSERT_NE(editable, nullptr);
    *editable = Counting("editable.node");
    editable->editable = 1;
    first = Build({editable});
    second = Build({editable});
    Pipeline::Destroy(first);
    // Both pipelines are locked, so the use count is 0 throughout and can't tell that the second
    // one still refers to the definition.
    EXPECT_EQ(TestMemory::live.count(editable), 1u) << "still named by the second locked pipeline";
    Pipeline::Destroy(second);
    EXPECT_EQ(TestMemory::live.count(editable), 0u);
}

// ---- Errors ---------------------------------------------------------------------------------------------------

const ClusterDefinition kPositions = {"positions", 0x11};
const ClusterDefinition kColours = {"colours", 0x22};
const ClusterOfInterest kWantsPositions[] = {{&kPositions, 0, 0}};
// Has the same definition in two entries, which Unlock reports as a cluster named twice.
const ClusterOfInterest kPositionsTwice[] = {{&kPositions, 0, 0}, {&kPositions, 0, 0}};
// The null stands where the cluster definition belongs; Unlock answers it with the unnamed-cluster
// error.
const ClusterOfInterest kUnnamed[] = {{nullptr, 0, 0}};
// Two entries, so the array also serves a definition that lists two clusters of interest.
const int32_t kRequired[] = {kClusterRequired, kClusterRequired};
const int32_t kValid[] = {kClusterValid};
const int32_t kInvalid[] = {kClusterInvalid};
const NodeOutput kMakesValid[] = {{"out", kValid, kClusterPassThrough}};
const NodeOutput kMakesInvalid[] = {{"out", kInvalid, kClusterPassThrough}};

TEST_F(Pipelines, UnlockReportsEveryGraphFault)
{
    struct Case
    {
        const char* what;
        int32_t code;
    };
    const Case cases[] = {
        {"entry node 3 of 2", kCoreErrEntryNode},
        {"a node without input", kCoreErrNodeNoInput},
        {"a cycle", kCoreErrPipelineCycle},
        {"a required cluster made invalid", kCoreErrClusterInvalid},
        {"a cluster twice", kCoreErrClusterTwice},
        {"an unnamed cluster", kCoreErrClusterUnnamed},
        {"the entry node has an input", kCoreErrEntryNode},
    };
    // Builds a fresh pipeline per case with a single fault in it, then expects Unlock to fail with
    // that fault's code and leave the pipeline locked.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        NodeDefinition a = Counting("a.node", 1, kPassAll);
        NodeDefinition b = Counting("b.node", 1, kPassAll);
        NodeDefinition z = Counting("z.node", 1, kPassAll);
        Pipeline* pipeline = nullptr;
        std::string what = c.what;
        if (what == "entry node 3 of 2")
        {
            pipeline = Build({&a, &b});
            // With two nodes the valid indices are 0 and 1.
            pipeline->entryNode = 3;
        }
        else if (what == "a node without input")
        {
            // b is appended in a call of its own, so a's output isn't linked to it and b ends up
            // without input.
            pipeline = Build({&a});
            NodeDefinition* loose[] = {&b, nullptr};
            Pipeline::AppendNodes(pipeline, nullptr, loose);
        }
        else if (what == "a cycle")
        {
            pipeline = Build({&a, &b, &z});
            // z, node 2, leads back to b, giving 1 -> 2 -> 1. Node 0 still has no input, so the
            // entry node is in order and the cycle is what gets reported.
            pipeline->nodes[2].outputs[0] = 1;
        }
        else if (what == "the entry node has an input")
        {
            pipeline = Build({&a, &b});
            // 0 -> 1 -> 0 is a cycle as well, but because it runs through the entry node, the
            // entry-node error is expected rather than the cycle error.
            pipeline->nodes[1].outputs[0] = 0;
        }
        else
        {
            // The three cluster cases share this setup: a and b both require the positions, and
            // a's output makes them invalid. That is already the first case; the other two switch
            // a's output to valid, so that their own fault is the one left to find.
            a.numClustersOfInterest = b.numClustersOfInterest = 1;
            a.clustersOfInterest = b.clustersOfInterest = kWantsPositions;
            a.inputRequirements = b.inputRequirements = kRequired;
            a.outputs = kMakesInvalid;
            if (what == "a cluster twice")
            {
                a.outputs = kMakesValid;
                b.numClustersOfInterest = 2;
                b.clustersOfInterest = kPositionsTwice;
            }
            if (what == "an unnamed cluster")
            {
                a.outputs = kMakesValid;
                b.clustersOfInterest = kUnnamed;
            }
            pipeline = Build({&a, &b});
        }
        // Drops an error left from building, so the code taken after Unlock is Unlock's own.
        TakeError();
        EXPECT_EQ(Pipeline::Unlock(pipeline), nullptr);
        EXPECT_EQ(TakeError(), c.code);
        EXPECT_EQ(pipeline->locked, 1);
        // The count runs on over the cases and must still be 0: the graph is checked before a node
        // is initialised.
        EXPECT_EQ(sCounts.pipelineNodeInits, 0);
        Pipeline::Destroy(pipeline);
    }
}

TEST_F(Pipelines, EditingRefusesUnlockedPipelinesAndOversizedDefinitions)
{
    NodeDefinition only = Counting("only.node");
    NodeDefinition* list[] = {&only, nullptr};
    Pipeline* pipeline = Pipeline::Create();
    TakeError();
    EXPECT_EQ(Pipeline::Unlock(pipeline), nullptr);
    EXPECT_EQ(TakeError(), kCoreErrNotLocked);
    EXPECT_EQ(Pipeline::AppendNodes(pipeline, nullptr, list), nullptr);
    EXPECT_EQ(TakeError(), kCoreErrNotLocked);
    EXPECT_EQ(Pipeline::AppendNodes(nullptr, nullptr, list), nullptr);
    EXPECT_EQ(TakeError(), kErrNullArgument);

    ASSERT_EQ(Pipeline::Lock(pipeline), pipeline);
    NodeDefinition clusters = Counting("clusters.node");
    // Just the count is set and the array stays null, so the definition has to be refused on its
    // count before the array is read.
    clusters.numClustersOfInterest = kNodeMaxClusters + 1;
    NodeDefinition outputs = Counting("outputs.node", kNodeMaxOutputs + 1, kPassAll);
    struct Case
    {
        NodeDefinition* definition;
        int32_t code;
    };
    for (const Case& c : {Case{&clusters, kCoreErrTooManyClusters}, Case{&outputs, kCoreErrTooManyOutputs}})
    {
        // The valid definition goes first, so that a node is there to be removed when the second
        // one is refused.
        NodeDefinition* one[] = {&only, c.definition, nullptr};
        EXPECT_EQ(Pipeline::AppendNodes(pipeline, nullptr, one), nullptr);
        EXPECT_EQ(TakeError(), c.code);
        EXPECT_EQ(pipeline->numNodes, 0) << "the nodes of the failed call are removed";
    }
    // One pointer repeated is enough, since a definition may be used by several nodes; the list is
    // one longer than a pipeline may hold.
    std::vector<NodeDefinition*> many(Pipeline::kMaxNodes + 1, &only);
    many.push_back(nullptr);
    EXPECT_EQ(Pipeline::AppendNodes(pipeline, nullptr, many.data()), nullptr);
    EXPECT_EQ(TakeError(), kCoreErrTooManyNodes);
    Pipeline::Destroy(pipeline);
}

// ---- Clusters ----------------------------------------------------------------------------------------------

int32_t UsePacketBody(PipelineNode*, const NodeExecutionParameters* parameters)
{
    // As a node that fills the packet: its cluster data comes from the pipeline heap.
    Pipeline* pipeline = static_cast<Pipeline*>(parameters->data);
    // Fills the first cluster of the packet. This relies on the test passing the pipeline itself
    // as the execution's data, and on Unlock having given node 0 a cluster in slot 0.
    Cluster& cluster = Packet::Clusters(pipeline->embeddedPacket)[0];
    cluster.pipelineCluster = pipeline->nodes[0].slotClusters[0];
    cluster.data = PipeHeap::Alloc(parameters->heap, 100);
    pipeline->embeddedPacketState = 2;
    // A failed allocation makes the body fail, and with it the execution.
    return cluster.data != nullptr;
}

TEST_F(Pipelines, AClusterPassedFromAToBTravelsInSlotZero)
{
    // a makes the positions valid on its output and b requires them, so the cluster has to be
    // carried from one node to the other.
    NodeDefinition a = Counting("a.node", 1, kMakesValid);
    NodeDefinition b = Counting("b.node");
    for (NodeDefinition* d : {&a, &b})
    {
        d->numClustersOfInterest = 1;
        d->clustersOfInterest = kWantsPositions;
        d->inputRequirements = kRequired;
    }
    a.privateDataSize = 6;
    Pipeline* pipeline = Build({&a, &b});
    ASSERT_EQ(Pipeline::Unlock(pipeline), pipeline);

    EXPECT_EQ(pipeline->packetNumSlots, 1);
    ASSERT_NE(pipeline->embeddedPacket, nullptr);
    EXPECT_EQ(pipeline->embeddedPacket->numClusters, 1);
    EXPECT_EQ(pipeline->embeddedPacket->pipeline, pipeline);
    const PipelineNode& na = pipeline->nodes[0];
    const PipelineNode& nb = pipeline->nodes[1];
    ASSERT_NE(na.slotClusters[0], nullptr);
    EXPECT_EQ(na.slotClusters[0]->definition, &kPositions);
    EXPECT_EQ(na.slotClusters[0]->creationAttributes, 0x11u);
    EXPECT_EQ(nb.slotClusters[0], na.slotClusters[0]) << "one pipeline cluster per definition";
    // Bit 0 stands for output 0. a has that one output and the cluster goes on through it, giving
    // 1; b has no outputs, so its mask is 0.
    EXPECT_EQ(na.continueMasks[1], 1u) << "continues through output 0";
    EXPECT_EQ(na.continueMasks[0], 1u);
    EXPECT_EQ(nb.continueMasks[1], 0u);
    EXPECT_EQ(na.inputLocations[0], 0);
    EXPECT_EQ(nb.inputLocations[0], 0);
    ASSERT_NE(na.privateData, nullptr);
    // Index 5 is the last of the 6 bytes asked for, so private data arrives zeroed up to its end.
    EXPECT_EQ(static_cast<const uint8_t*>(na.privateData)[5], 0);
    // Both nodes want the same cluster, yet the pipeline lists it once, under the slot it travels
    // in.
    ASSERT_EQ(pipeline->numInputRequirements, 1);
    EXPECT_EQ(pipeline->inputRequirements[0].definition, &kPositions);
    EXPECT_EQ(pipeline->inputRequirements[0].kind, kClusterRequired);
    EXPECT_EQ(pipeline->inputRequirements[0].slot, 0);
    // Every table lies inside the shrunk block.
    auto* start = static_cast<uint8_t*>(pipeline->block);
    // The tables have different types; the casts give the list the single element type that the
    // loop needs.
    for (const void* table : {(const void*)na.slotClusters, (const void*)nb.continueMasks,
                              (const void*)pipeline->inputRequirements, (const void*)na.outputs})
        EXPECT_TRUE(table >= start && table < start + pipeline->blockSize);

    // A body that used the packet has its heap data given back after the execution.
    a.body = UsePacketBody;
    PipeHeap* heap = Pipeline::GetHeap();
    // The pipeline goes in as data because UsePacketBody reads it from there; the 1 asks for the
    // heap to be reset.
    ASSERT_EQ(Pipeline::Execute(pipeline, pipeline, 1), pipeline);
    const Cluster& cluster = Packet::Clusters(pipeline->embeddedPacket)[0];
    EXPECT_EQ(cluster.data, nullptr);
    EXPECT_EQ(heap->freeCount, 1);
    // The 100 bytes the body took are back and merged: one free block spans the heap less 96 bytes
    // of overhead, the same difference as 1024 to 928 in a small heap.
    EXPECT_EQ(heap->freeEntries[0].size, heap->totalSize - 96);
    Pipeline::Destroy(pipeline);
}

TEST_F(Pipelines, AnOptionalClusterEveryInputInvalidatesIsWithdrawn)
{
    // a -> b; a's only output invalidates every cluster, so b never gets its optional one,
    // and a's own two clusters take two slots with its input requirements sorted.
    static const ClusterOfInterest both[] = {{&kColours, 0, 0}, {&kPositions, 0, 0}};
    static const int32_t optional[] = {kClusterOptional, kClusterOptional};
    static const int32_t blocks[] = {kClusterInvalid, kClusterInvalid};
    static const NodeOutput stops[] = {{"out", blocks, kClusterInvalid}};
    NodeDefinition a = Counting("a.node", 1, stops);
    a.numClustersOfInterest = 2;
    a.clustersOfInterest = both;
    a.inputRequirements = optional;
    NodeDefinition b = Counting("b.node");
    b.numClustersOfInterest = 1;
    b.clustersOfInterest = kWantsPositions;
    b.inputRequirements = optional;
    Pipeline* pipeline = Build({&a, &b});
    ASSERT_EQ(Pipeline::Unlock(pipeline), pipeline);
    EXPECT_EQ(pipeline->packetNumSlots, 2);
    // No slot for b's cluster. As b merely offers to use it, Unlock still succeeds; had b required
    // it, the same graph would fail with the invalid-cluster error.
    EXPECT_EQ(pipeline->nodes[1].inputLocations[0], -1);
    ASSERT_EQ(pipeline->numInputRequirements, 2);
    // Requirements are ordered by the address of their definition, not by the order in which a
    // lists them. The addresses are compared as integers because the language leaves the order of
    // pointers to separate objects unspecified.
    EXPECT_LT(reinterpret_cast<uintptr_t>(pipeline->inputRequirements[0].definition),
              reinterpret_cast<uintptr_t>(pipeline->inputRequirements[1].definition));
    EXPECT_EQ(pipeline->inputRequirements[0].kind, kClusterOptional);
    EXPECT_EQ(pipeline->nodes[0].continueMasks[0], 0u);
    Pipeline::Destroy(pipeline);
}

// Uses plain TEST without a fixture, as the sort works on the caller's array and needs no engine.
TEST(PipelineSort, RecordsComeOutAscendingByKey)
{
    struct Record
    {
        uint32_t payload;
        uintptr_t key;
    };
    std::vector<Record> records;
    // The payload is derived from the key, so the check after the sort can tell whether whole
    // records moved or just their keys.
    for (uintptr_t key : {90u, 3u, 55u, 7u, 1000u, 0u, 42u, 8u})
        records.push_back({uint32_t(key * 2), key});
    // The last two arguments are the smallest and largest key present, 0 and 1000. The key sits
    // behind the payload, so its offset isn't 0 and has to be passed.
    Pipeline::SortRecords(records.data(), int32_t(records.size()), sizeof(Record), offsetof(Record, key), 0, 1000);
    for (size_t i = 0; i < records.size(); ++i)
    {
        EXPECT_EQ(records[i].payload, records[i].key * 2);
        if (i)
        {
            // Strictly less is right because the eight keys differ; a record copied twice would
            // fail here.
            EXPECT_LT(records[i - 1].key, records[i].key);
        }
    }
}

// ---- Finding nodes and the render state ---------------------------------------------------------------------

TEST_F(Pipelines, FindNodeSearchesByNameFromAfterTheGivenNode)
{
    NodeDefinition a = Counting("same.node", 1, kPassAll);
    NodeDefinition b = Counting("other.node", 1, kPassAll);
    NodeDefinition c = Counting("same.node");
    Pipeline* pipeline = Build({&a, &b, &c});
    ASSERT_EQ(Pipeline::Unlock(pipeline), pipeline);
    int32_t index = -5;
    PipelineNode* first = Pipeline::FindNode(pipeline, "same.node", nullptr, &index);
    EXPECT_EQ(first, &pipeline->nodes[0]);
    EXPECT_EQ(index, 0);
    // The search begins behind the node passed in, so handing back the last match finds the next
    // one, here node 2, past b with its other name.
    EXPECT_EQ(Pipeline::FindNode(pipeline, "same.node", first, &index), &pipeline->nodes[2]);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(Pipeline::FindNode(pipeline, "same.node", &pipeline->nodes[2], &index), nullptr);
    // A search without a match also writes the index, as -1.
    EXPECT_EQ(index, -1);
    EXPECT_EQ(Pipeline::FindNode(pipeline, nullptr, nullptr, &index), nullptr);
    // The index pointer may be null, as it is here along with the pipeline.
    EXPECT_EQ(Pipeline::FindNode(nullptr, "same.node", nullptr, nullptr), nullptr);
    Pipeline::Destroy(pipeline);
}

// Leaves the engine unstarted, unlike the fixture above, so that the test can take it through
// Init, Open and Start itself.
class PipelineRenderStates : public EngineFixture
{
};

TEST_F(PipelineRenderStates, DefaultOnlyOnceTheEngineIsStarted)
{
    ASSERT_EQ(Engine::Init(TestMemory::Functions(), 0, 0), 1);
    PipelineRenderState mine = {};
    EXPECT_EQ(PipelineRenderState::GetDefault(&mine), nullptr);
    Error e;
    Error::Get(&e);
    EXPECT_EQ(e.code, kErrNotStarted);
    // The engine still isn't started, yet the null argument is what gets reported, so that check
    // comes first.
    EXPECT_EQ(PipelineRenderState::GetDefault(nullptr), nullptr);
    Error::Get(&e);
    EXPECT_EQ(e.code, kErrNullArgument);

    // Init alone wasn't enough for a default state; Open and Start have to follow, in this order.
    ASSERT_EQ(Engine::Open(&mWindow), 1);
    ASSERT_EQ(Engine::Start(), 1);
    ASSERT_EQ(PipelineRenderState::GetDefault(&mine), &mine);
    EXPECT_EQ(mine.flags, 7u);
    EXPECT_EQ(mine.shadeMode, 2);
    EXPECT_EQ(mine.sourceBlend, 5);
    EXPECT_EQ(mine.destBlend, 6);
    EXPECT_EQ(mine.raster, nullptr);
    EXPECT_EQ(mine.addressU, 1);
    EXPECT_EQ(mine.addressV, 1);
    EXPECT_EQ(mine.filterMode, 2);
    EXPECT_EQ(mine.borderColour, 0xFFFFFFFFu);
    EXPECT_EQ(mine.fogType, 0);
    EXPECT_EQ(mine.fogColour, 0xFFFFFFFFu);
}

} // namespace

} // namespace
} // namespace pipeline_test
