#pragma once

namespace tw
{

class AudioProcessor;

// The processor that the plug-in factory made last on the calling thread, handed out once (null
// afterwards, or when none was made). A format's entry point calls its wrapper, which builds the
// processor through the factory, and takes the processor from here right after.
AudioProcessor* takeProcessorJustCreated() noexcept;

} // namespace tw
