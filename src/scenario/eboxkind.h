// How an event-box kind is declared: its class descriptor and its type key, written once in
// the class and registered from its source file, and the layout of the kinds that carry one
// name after their base's fields.
#pragma once

#include "hbchunkstream.h"
#include "hbresource.h"
#include "hbroot.h"

#include <cstdint>
#include <string>

/// In a kind's class body: its descriptor and the type key the event-box reader makes it
/// from ("_" + key). Leaves the body public.
#define EBOX_KIND(typeKey)                                                                                             \
    HB_DECLARE_CLASS_DESC();                                                                                           \
    static constexpr const char* kTypeKey = typeKey;                                                                   \
    std::string GetTypeKey() const override                                                                            \
    {                                                                                                                  \
        return kTypeKey;                                                                                               \
    }

/// In the kind's source file: its descriptor under the parent's and its registration under
/// the key its class gives. One kind a line: the registration is named after the line.
#define EBOX_DEFINE_KIND(Class, Parent)                                                                                \
    HB_DEFINE_CLASS_DESC(Class, Parent);                                                                               \
    HB_REGISTER_RESOURCE_TYPE(Class, Class::kTypeKey)

/// A kind that adds to its layout only its key and its evaluation (defined in the source file).
#define EBOX_CONDITION_KIND(Class, Layout, typeKey)                                                                    \
    class Class : public Layout                                                                                        \
    {                                                                                                                  \
        EBOX_KIND(typeKey);                                                                                            \
        int32_t Evaluate(TsActor* actor) override;                                                                     \
    }

/// A kind that adds to its layout only its key and its execution (defined in the source file).
#define EBOX_ACTION_KIND(Class, Layout, typeKey)                                                                       \
    class Class : public Layout                                                                                        \
    {                                                                                                                  \
        EBOX_KIND(typeKey);                                                                                            \
        int32_t Execute() override;                                                                                    \
    }

/// The layout of a kind naming an actor or an item: the name follows the base's fields.
template <class Base> class EBoxNamed : public Base
{
public:
    int Read(HbMChunkStream* stream) override { return Base::Read(stream) && HbReadCString(stream, mName); }
    int Write(HbMChunkStream* stream) override
    {
        return Base::Write(stream) && HbWriteCStringToStream(stream, mName.c_str());
    }
    virtual void SetName(const char* name) { mName = name ? name : ""; }

    std::string mName;
};
