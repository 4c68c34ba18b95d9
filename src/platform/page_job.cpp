// The page job of the output open now.
#include "platform/page_job.h"

namespace gelvane {

namespace {
page_job* g_page_job = nullptr;
}  // namespace

page_job* current_page_job() { return g_page_job; }
void set_current_page_job(page_job* job) { g_page_job = job; }

}  // namespace gelvane
