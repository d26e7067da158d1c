using System;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;
using Kynvarlex.Interop;

namespace Kynvarlex
{
    /// <summary>
    /// Which library a card is opened with, and where the library files are found.
    /// </summary>
    /// <remarks>
    /// The production library is the default; the virtual card's library is taken when asked:
    /// <c>new KynCard(name, sim: true)</c>, or the environment variable KYNVARLEX_SIM=1 for
    /// cards opened without saying. The names "kynvarlex" and "kynvarlex-sim" of the
    /// <c>DllImport</c>s are kynvarlex.dll and kynvarlex-sim.dll on Windows, and
    /// libkynvarlex.so.1 and libkynvarlex-sim.so.1 on Linux: on Mono through
    /// Kynvarlex.dll.config, on .NET Core 3 and later through the resolver this class
    /// registers. There, KYNVARLEX_LIBRARY and KYNVARLEX_SIM_LIBRARY name a file explicitly.
    /// </remarks>
    public static class KynLibrary
    {
        private static readonly object Gate = new object();
        private static bool registered;

        /// <summary>True when KYNVARLEX_SIM asks for the virtual card's library.</summary>
        public static bool SimByDefault
        {
            get
            {
                string value = (Environment.GetEnvironmentVariable("KYNVARLEX_SIM") ?? "").Trim().ToLowerInvariant();
                return value == "1" || value == "yes" || value == "true" || value == "on";
            }
        }

        /// <summary>The file name each library has on this system.</summary>
        public static string FileName(bool sim)
        {
            string stem = sim ? "kynvarlex-sim" : "kynvarlex";
            if (RuntimeInformation.IsOSPlatform(OSPlatform.Windows)) return stem + ".dll";
            if (RuntimeInformation.IsOSPlatform(OSPlatform.OSX)) return "lib" + stem + ".1.dylib";
            return "lib" + stem + ".so.1";
        }

        /// <summary>
        /// Registers the resolver where the runtime has one (.NET Core 3 and later); Mono reads
        /// Kynvarlex.dll.config instead. Called by <see cref="KynCard"/> and the virtual card's
        /// classes; callers of the raw <see cref="KynNative"/> functions call it first.
        /// </summary>
        public static void Register()
        {
            lock (Gate)
            {
                if (registered) return;
                registered = true;
                Type nativeLibrary = Type.GetType("System.Runtime.InteropServices.NativeLibrary", false);
                Type resolverType = Type.GetType("System.Runtime.InteropServices.DllImportResolver", false);
                MethodInfo set = nativeLibrary?.GetMethod("SetDllImportResolver");
                if (set == null || resolverType == null) return;
                MethodInfo resolve = typeof(KynLibrary).GetMethod(nameof(Resolve), BindingFlags.NonPublic | BindingFlags.Static);
                set.Invoke(null, new object[] { typeof(KynLibrary).Assembly, Delegate.CreateDelegate(resolverType, resolve) });
            }
        }

        private static IntPtr Resolve(string name, Assembly assembly, DllImportSearchPath? searchPath)
        {
            bool sim = name == KynNativeSim.Library;
            if (!sim && name != KynNative.Library) return IntPtr.Zero;
            string file = Environment.GetEnvironmentVariable(sim ? "KYNVARLEX_SIM_LIBRARY" : "KYNVARLEX_LIBRARY");
            if (string.IsNullOrEmpty(file))
            {
                string here = Path.Combine(Path.GetDirectoryName(assembly.Location) ?? ".", FileName(sim));
                file = File.Exists(here) ? here : FileName(sim);
            }
            Type nativeLibrary = Type.GetType("System.Runtime.InteropServices.NativeLibrary", false);
            MethodInfo tryLoad = nativeLibrary.GetMethod("TryLoad", new[] { typeof(string), typeof(IntPtr).MakeByRefType() });
            object[] arguments = { file, IntPtr.Zero };
            return (bool)tryLoad.Invoke(null, arguments) ? (IntPtr)arguments[1] : IntPtr.Zero;
        }
    }
}
