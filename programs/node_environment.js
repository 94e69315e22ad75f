// Built for node (WebAssembly), a program sees the environment of the node
// process that runs it, as a native program sees its own: GMPE_SIMD, LANG.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  for (var name in process.env) ENV[name] = process.env[name];
});
