// varnel-host's exit codes: stable, one meaning each (the README's table).
#pragma once

namespace varnelhost {

enum ExitCode : int {
    kExitOk = 0,            // every frame written (or, with -n / --skip-existing, already there) as asked
    kExitInternal = 1,      // a failure of the tool itself
    kExitUsage = 2,         // bad arguments: nothing was done
    kExitInput = 3,         // an input (layer frame, project) could not be read or decoded
    kExitOutput = 4,        // an output could not be written
    kExitModuleResult = 5,  // the module answered a render with an error; that frame was not written
    kExitMatte = 6,         // a matte not had under --missing-matte fail, or a warning under --strict
    kExitModule = 7,        // the module could not be loaded or set up, or left things behind at tear-down
    kExitCrash = 8,         // the module (or the tool) crashed; the one line on stderr says which
};

}  // namespace varnelhost
