// Built without debug information (see src/CMakeLists.txt): a frame of the crash tests' stacks
// that the symboliser can name but not place, so its line keeps the short form.

namespace CrashTest {

[[gnu::noipa]] void CallWithoutLineInformation(void (*function)())
{
    function();
    // Not a tail call: the frame stays on the stack.
    asm volatile("" ::: "memory");
}

} // namespace CrashTest
