// The operations the index writer stamps and hands to its indexing workers.
#pragma once

#include "engine/core/segment_meta.h"
#include "engine/schema/document.h"

namespace quarrix {

struct AddOperation {
    Opstamp opstamp = 0;
    Document document;
};

}  // namespace quarrix
