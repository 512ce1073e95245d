#include "AlignedFft.h"
#include <fftw3.h>

namespace sool
{
namespace
{
// FFTW's planner is not safe to call from two threads at once, and other instances (and JUCE's
// own FFT) may plan at any moment: from the first plan of ours on, FFTW serialises all planning
// and plan destruction in the process behind its own lock.
void makePlannerThreadSafe()
{
    static const bool done = []
    {
        fftwf_make_planner_thread_safe();
        return true;
    }();
    (void) done;
}
} // namespace

AlignedFft::AlignedFft()
{
    makePlannerThreadSafe();
    // An estimate, not a measurement: the same plan (and so the same rounding) every time on a
    // given processor, found without running trial transforms.
    auto* data = reinterpret_cast<fftwf_complex*> (in.data());
    auto* result = reinterpret_cast<fftwf_complex*> (out.data());
    plan = fftwf_plan_dft_1d (size, data, result, FFTW_FORWARD, FFTW_ESTIMATE);
}

AlignedFft::~AlignedFft()
{
    if (plan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (plan));
}

void AlignedFft::perform() noexcept
{
    if (plan != nullptr)
        fftwf_execute (static_cast<fftwf_plan> (plan));
}
} // namespace sool
