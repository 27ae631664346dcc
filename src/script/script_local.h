// Private to the script host: the pieces that the interpreter's start and stop
// wire together.
#pragma once

#include <Python.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

/// For its lifetime, the blocks this thread allocates are left out of the leak check: the
/// interpreter's start, its finalisation and its extension modules' initialisation keep blocks
/// for the life of the process by design (finalisation does not free everything, and each
/// restart leaves a few behind). Everything a script makes between them, the host's calls
/// included, stays checked.
class ScriptOwnBlocks
{
public:
    ScriptOwnBlocks()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    ~ScriptOwnBlocks()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    ScriptOwnBlocks(const ScriptOwnBlocks&) = delete;
    ScriptOwnBlocks& operator=(const ScriptOwnBlocks&) = delete;
};

/// The sys.meta_path finder that imports "<dir>\<name>.py" through the framework's
/// file layer; the entries of skipDirs (a list of str, the interpreter's own
/// folders) are left to the standard finders. 1, or 0 with the error set.
int ScriptImportInstall(PyObject* skipDirs);

/// Creates the vertex type and puts vertex() into builtins; 1, or 0 with the error set.
int ScriptVertexStart();
/// Drops the host's reference to the vertex type before finalisation.
void ScriptVertexStop();

/// Loads greenlet's C API and makes this thread's greenlet state; 1, or 0 with the error set.
/// Called within ScriptOwnBlocks: greenlet keeps what its module's start makes (an empty dict
/// among it) for the life of the process.
int UthreadLoadGreenlet();
/// The "uthread" module's initialisation (built-in module table).
PyObject* UthreadModuleInit();
/// Before finalisation: ends every live microthread, stops the step watchdog and
/// drops the module's references.
void UthreadStop();
