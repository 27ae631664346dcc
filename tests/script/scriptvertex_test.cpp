// The vertex type seen from scripts and from game code.
#include "script_fixture.h"
#include "scriptvertex.h"

using scripttest::Eval;
using scripttest::Exec;
using scripttest::ScriptTest;

namespace
{

// Eval hands back the repr of the result, so a case whose expression is itself a string, such as
// repr(vertex(1, 2, 3)), expects the quotes as part of the text, while a comparison expects a bare
// True or False.
TEST_F(ScriptTest, VertexOperationsFromScripts)
{
    struct Case
    {
        const char* expression;
        const char* expected;
    };
    // Order goes by length: (0, 0, 2) has length 2 and beats (1, 0, 0) of length 1. The hash comes
    // from x alone, so vertices starting with 1.5 hash like the number 1.5 even when they are
    // unequal. Components are 32-bit, which is why 0.1 reads back as 0.10000000149011612, and
    // negating a zero gives -0.0.
    const Case cases[] = {
        {"repr(vertex(1, 2, 3))", "'<1.000000 2.000000 3.000000>'"},
        {"str(vertex(-0.5, 0, 1e3))", "'<-0.500000 0.000000 1000.000000>'"},
        {"vertex(1, 2, 3) == vertex(1, 2, 3)", "True"},
        {"vertex(1, 2, 3) != vertex(1, 2, 4)", "True"},
        {"vertex(0, 0, 2) > vertex(1, 0, 0)", "True"},
        {"vertex(1, 0, 0) < vertex(0, 0, 2)", "True"},
        {"repr(vertex(1, 2, 3) + vertex(10, 20, 30))", "'<11.000000 22.000000 33.000000>'"},
        {"repr(vertex(1, 2, 3) - vertex(3, 2, 1))", "'<-2.000000 0.000000 2.000000>'"},
        {"repr(-vertex(1, -2, 0))", "'<-1.000000 2.000000 -0.000000>'"},
        {"repr(abs(vertex(-1, 2, -3)))", "'<1.000000 2.000000 3.000000>'"},
        {"(lambda v: +v is v)(vertex(1, 2, 3))", "True"},
        {"not vertex(0, 0, 0)", "True"},
        {"not vertex(0, 0, 1e-30)", "False"},
        {"vertex(1, 2, 3).y", "2.0"},
        {"vertex(0.1, 0, 0).x", "0.10000000149011612"},
        {"hash(vertex(1.5, 2, 3)) == hash(1.5) == hash(vertex(1.5, 9, 9))", "True"},
        {"len({vertex(1, 2, 3), vertex(1, 2, 3)})", "1"},
        {"vertex(True, 2, 3).x", "1.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

// Exec returns an empty string on success and otherwise the exception's type and message, so each
// case pins the exact wording a script author would see.
TEST_F(ScriptTest, VertexErrorsFromScripts)
{
    struct Case
    {
        const char* statement;
        const char* error;
    };
    // A component of the wrong type gets the vertex message, but 10**400 is a number too big for a
    // double, and its OverflowError must come through unchanged. Setting an unknown attribute and
    // reading one give different texts.
    const Case cases[] = {
        {"vertex('a', 1, 2)", "TypeError: vertex() argument can't be converted to vertex"},
        {"vertex(1, 2, [])", "TypeError: vertex() argument can't be converted to vertex"},
        {"vertex(1, 2)", "TypeError: vertex() takes exactly 3 arguments (2 given)"},
        {"vertex(1, 2, 10**400)", "OverflowError: int too large to convert to float"},
        {"v = vertex(1, 2, 3); v.w = 1", "AttributeError: vertex has no attribute 'w'"},
        {"v = vertex(1, 2, 3); v.x = 'east'", "TypeError: must be real number, not str"},
        {"v = vertex(1, 2, 3); del v.x", "TypeError: vertex components cannot be deleted"},
        {"vertex(1, 2, 3).w", "AttributeError: 'vertex' object has no attribute 'w'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Exec(c.statement), c.error) << c.statement;
    // No arithmetic with plain numbers: the message is the interpreter's own.
    for (const char* statement :
         {"vertex(1, 2, 3) + 1", "vertex(1, 2, 3) * 2", "2 - vertex(1, 2, 3)", "vertex(1, 2, 3) / 2"})
        EXPECT_EQ(Exec(statement).rfind("TypeError: unsupported operand", 0), 0u) << statement;
}

TEST_F(ScriptTest, VertexAssignmentStoresThirtyTwoBitReals)
{
    ASSERT_EQ(Exec("v = vertex(1, 2, 3)\nv.y = 0.1\nv.z = 7"), "");
    // The reference is borrowed from the dictionary of __main__, so it is not released here and
    // stays good only while the script variable v exists.
    PyObject* v = PyDict_GetItemString(scripttest::MainDict(), "v");
    // This must hold before the cast below, which reads the object's memory as a ScriptVertex
    // without a check of its own.
    ASSERT_TRUE(ScriptIsVertex(v));
    auto* vertex = reinterpret_cast<ScriptVertex*>(v);
    EXPECT_EQ(vertex->x, 1.0f);
    // The script assigned the double 0.1, and the field holds it narrowed to a float. Comparing
    // with the double 0.1 would fail, because the float is about 0.1000000015.
    EXPECT_EQ(vertex->y, 0.1f);
    EXPECT_EQ(vertex->z, 7.0f);
}

// The original comparison is not antisymmetric: two different vertices of the
// same length each compare as the smaller one. Scripts may rely on it, so it stays.
TEST_F(ScriptTest, VertexComparisonOfEqualLengthsIsSmallerBothWays)
{
    // Both vertices have length 1, so a tie counts as "less" in each direction and "greater" in
    // neither. Equality looks at the components instead, which keeps the two apart.
    EXPECT_EQ(Eval("vertex(1, 0, 0) < vertex(0, 1, 0)"), "True");
    EXPECT_EQ(Eval("vertex(0, 1, 0) < vertex(1, 0, 0)"), "True");
    EXPECT_EQ(Eval("vertex(1, 0, 0) == vertex(0, 1, 0)"), "False");
    EXPECT_EQ(Eval("vertex(1, 0, 0) > vertex(0, 1, 0)"), "False");
    // Comparing with a tuple gives False, even with matching numbers, and raises nothing.
    EXPECT_EQ(Eval("vertex(1, 0, 0) == (1, 0, 0)"), "False");
}

// Places a level script tells apart that differ in one component only: a floor and the walkway
// over it (height alone), two doors side by side, two posts one behind the other. Never equal,
// never one found for the other in a list or as a key, the farther from the origin the greater.
TEST_F(ScriptTest, VerticesDifferingInOneComponentAreNeverEqual)
{
    // Worked lengths for the first pair: a is the root of 1200² + 350², exactly 1250, and b adds
    // 240² for about 1272.8, so a < b must hold.
    const struct
    {
        const char* name;
        const char* a;
        const char* b; ///< the farther from the origin
    } pairs[] = {
        {"a floor and the walkway over it", "vertex(1200, 0, -350)", "vertex(1200, 240, -350)"},
        {"a floor and the cellar under it", "vertex(1200, 0, -350)", "vertex(1200, -260, -350)"},
        {"two doors side by side", "vertex(800, 0, 500)", "vertex(900, 0, 500)"},
        {"two posts one behind the other", "vertex(800, 0, 500)", "vertex(800, 0, 620)"},
    };
    for (const auto& p : pairs)
    {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(Exec(std::string("a = ") + p.a + "\nb = " + p.b), "");
        // Where a and b share x they also share a hash, so the dictionary keeps two entries only
        // because == tells them apart. The last check guards the other side: a vertex rebuilt from
        // its own components must still be equal.
        const std::pair<const char*, const char*> checks[] = {
            {"a == b", "False"},
            {"b == a", "False"},
            {"a != b", "True"},
            {"b != a", "True"},
            {"b in [a]", "False"},
            {"[a, b].index(b)", "1"},
            {"len({a: 'below', b: 'above'})", "2"},
            {"a < b and b > a", "True"},
            {"a == vertex(a.x, a.y, a.z)", "True"},
        };
        for (const auto& [expression, expected] : checks)
            EXPECT_EQ(Eval(expression), expected) << expression;
    }
}

TEST_F(ScriptTest, GameCodeMakesAndReadsVertices)
{
    PyObject* made = ScriptNewVertex(1.25f, -2.0f, 3.5f);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(ScriptIsVertex(made));
    // The caller gets the one reference and has to give it back.
    EXPECT_EQ(Py_REFCNT(made), 1);
    EXPECT_EQ(ScriptIncRef(made), made);
    EXPECT_EQ(Py_REFCNT(made), 2);
    ScriptDecRef(made);
    // The dictionary takes its own reference, so the release on the next line gives up the test's
    // and leaves the object alive for the script expressions below.
    ASSERT_EQ(PyDict_SetItemString(scripttest::MainDict(), "made", made), 0);
    ScriptDecRef(made);
    EXPECT_EQ(Eval("repr(made)"), "'<1.250000 -2.000000 3.500000>'");
    EXPECT_EQ(Eval("type(made) is type(vertex(0, 0, 0))"), "True");
    // A result that starts with "!" and an exception's name is how Eval reports a raise.
    EXPECT_EQ(Eval("type(made)()").rfind("!TypeError", 0), 0u) << "only vertex() builds vertices";
    PyObject* number = PyFloat_FromDouble(1.0);
    EXPECT_FALSE(ScriptIsVertex(number));
    Py_DECREF(number);
}

} // namespace
