/*
 * Raises the shared stop flag and returns at once, waiting for no indexing pass to end.
 */
#include "src/stop_flag.h"

#include "engine/common/log.h"

namespace vorlix::walk_exec {

void request_stop_indexing() {
    QX_LOG(quarrix::Level::Info, "vorlix::walk_exec", "请求停止所有索引任务...");
    (*SHOULD_STOP_INDEXING)->store(true);
}

}  // namespace vorlix::walk_exec
