// The accessors a test probe gives for one private field of the class that befriends it.
#pragma once

#define PROBE_FIELD(Class, field)                                      \
    static auto& field(Class& o) { return o.field; }                  \
    static const auto& field(const Class& o) { return o.field; }
