using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using Kynvarlex;
using Kynvarlex.Interop;
using Kynvarlex.Sim.Interop;
using NUnit.Framework;

namespace Kynvarlex.Tests
{
    /// <summary>
    /// The .NET layer against the headers and the build: every exported name has its
    /// DllImport and nothing else is imported, and the C compiler checks the .NET idea of
    /// every prototype, structure layout and constant against kynvarlex.h and kynsim.h.
    /// </summary>
    [TestFixture]
    public class HeaderTests
    {
        private static string SourceDir => Environment.GetEnvironmentVariable("KYNVARLEX_SOURCE_DIR") ??
            Path.GetFullPath(Path.Combine(AppDomain.CurrentDomain.BaseDirectory, "..", ".."));

        private static string BuildDir => Environment.GetEnvironmentVariable("KYNVARLEX_BUILD_DIR") ??
            Path.Combine(SourceDir, "build", "dev");

        /// <summary>One prototype as the .NET layer declares it, spelled in C.</summary>
        public sealed class Prototype
        {
            public string Name;
            public string Result;
            public string[] Args;

            public string FunctionType => $"{Result} (KYN_CALL *)({(Args.Length == 0 ? "void" : string.Join(", ", Args))})";
        }

        private static IEnumerable<MethodInfo> Imports(Type type) =>
            type.GetMethods(BindingFlags.Public | BindingFlags.Static).Where(m => m.GetCustomAttribute<DllImportAttribute>() != null);

        private static readonly Dictionary<Type, string> Plain = new Dictionary<Type, string>
        {
            [typeof(void)] = "void",
            [typeof(int)] = "int32_t",
            [typeof(uint)] = "uint32_t",
            [typeof(ulong)] = "uint64_t",
            [typeof(UIntPtr)] = "size_t",
            [typeof(double)] = "double",
            [typeof(string)] = "const char *",
            [typeof(KynResult)] = "KynResultCode",
            [typeof(IntPtr)] = "KynHandle",
            [typeof(KynSimFlagWord)] = "KynSimFlagWord",
            [typeof(KynSimValue)] = "KynSimValue",
            [typeof(KynSimHook)] = "KynSimHook",
        };

        private static readonly Dictionary<Type, string> Pointed = new Dictionary<Type, string>
        {
            [typeof(int)] = "int32_t",
            [typeof(uint)] = "uint32_t",
            [typeof(byte)] = "char",
            [typeof(KynSimEvent)] = "KynSimEvent",
            [typeof(KynSimAxisDescription)] = "KynSimAxisDescription",
            [typeof(KynSimIoDescription)] = "KynSimIoDescription",
            [typeof(KynSimSample)] = "KynSimSample",
        };

        // The C type of one parameter or result: its CType attribute, or the rules of the
        // marshaller: [In] arrays and [In] ref are const pointers, [Out] arrays, out and ref
        // plain ones; an input byte array is the const void * of a block.
        private static string CTypeOf(ParameterInfo parameter)
        {
            var given = parameter.GetCustomAttribute<CTypeAttribute>();
            if (given != null) return given.C;
            Type type = parameter.ParameterType;
            bool input = parameter.GetCustomAttribute<InAttribute>() != null;
            if (type.IsByRef || type.IsArray)
            {
                Type element = type.IsByRef ? type.GetElementType() : type.GetElementType();
                if (element == typeof(byte) && input) return "const void *";
                return (input ? "const " : "") + Pointed[element] + " *";
            }
            return Plain[type];
        }

        public static List<Prototype> DotnetPrototypes(params Type[] types) =>
            types.SelectMany(Imports).Select(m => new Prototype
            {
                Name = m.GetCustomAttribute<DllImportAttribute>().EntryPoint ?? m.Name,
                Result = CTypeOf(m.ReturnParameter),
                Args = m.GetParameters().Select(CTypeOf).ToArray(),
            }).ToList();

        private static IEnumerable<string> PrototypeChecks(IEnumerable<Prototype> prototypes) =>
            prototypes.Select(p =>
                $"_Static_assert(_Generic(&{p.Name}, {p.FunctionType}: 1, default: 0), \"dotnet prototype of {p.Name}: {p.FunctionType}\");");

        private static IEnumerable<string> LayoutChecks()
        {
            var renamed = new Dictionary<string, string>
            {
                ["encoder_ratio_first"] = "encoder_ratio[0]",
                ["encoder_ratio_second"] = "encoder_ratio[1]",
            };
            foreach (Type type in new[] { typeof(KynSimRequest), typeof(KynSimEvent), typeof(KynSimAxisDescription), typeof(KynSimIoDescription), typeof(KynSimSample) })
            {
                int size = Marshal.SizeOf(type);
                yield return $"_Static_assert(sizeof({type.Name}) == {size}, \"dotnet size of {type.Name}: {size}\");";
                foreach (FieldInfo field in type.GetFields())
                {
                    long offset = Marshal.OffsetOf(type, field.Name).ToInt64();
                    string member = renamed.TryGetValue(field.Name, out string c) ? c : field.Name;
                    yield return $"_Static_assert(offsetof({type.Name}, {member}) == {offset}, \"dotnet offset of {type.Name}.{member}: {offset}\");";
                }
            }
        }

        private static IEnumerable<string> ConstantChecks()
        {
            foreach (Axis axis in Axes.Each)
                yield return $"_Static_assert(KYN_AXIS_{axis} == {(uint)axis}, \"dotnet value of Axis.{axis}\");";
            yield return $"_Static_assert(KYN_ALL_AXES == {(uint)Axis.All}, \"dotnet value of Axis.All\");";
            foreach (KynResult code in Enum.GetValues(typeof(KynResult)))
                yield return $"_Static_assert(Kyn{code} == {(int)code}, \"dotnet value of KynResult.{code}\");";
            var words = new Dictionary<KynSimFlagWord, string>
            {
                [KynSimFlagWord.ControllerFlags] = "KYN_SIM_CONTROLLER_FLAGS",
                [KynSimFlagWord.DoneFlags] = "KYN_SIM_DONE_FLAGS",
                [KynSimFlagWord.LimitFlags] = "KYN_SIM_LIMIT_FLAGS",
                [KynSimFlagWord.SlipFlags] = "KYN_SIM_SLIP_FLAGS",
            };
            foreach (var pair in words)
                yield return $"_Static_assert({pair.Value} == {(int)pair.Key}, \"dotnet value of KynSimFlagWord.{pair.Key}\");";
            foreach (KynSimReplayState state in new[] { KynSimReplayState.Off, KynSimReplayState.Running, KynSimReplayState.Done, KynSimReplayState.Stopped })
                yield return $"_Static_assert(KYN_SIM_REPLAY_{state.ToString().ToUpperInvariant()} == {(int)state}, \"dotnet value of KynSimReplayState.{state}\");";
            yield return $"_Static_assert(KYN_SIM_ALWAYS == {Sim.KynSim.Always}, \"dotnet value of KynSim.Always\");";
        }

        /// <summary>Compiles the checks against the headers; the names of the failed ones.</summary>
        private static List<string> Compile(IEnumerable<string> checks, out string output)
        {
            string compiler = Environment.GetEnvironmentVariable("CC") ?? "cc";
            string source = Path.Combine(Path.GetTempPath(), $"kyn_dotnet_check_{Process.GetCurrentProcess().Id}.c");
            File.WriteAllLines(source, new[] { "#include <stddef.h>", "#include <stdint.h>", "#include \"kynsim.h\"", "" }.Concat(checks));
            var start = new ProcessStartInfo(compiler,
                $"-std=c11 -Wall -Wextra -pedantic-errors -Werror -fsyntax-only -I\"{Path.Combine(SourceDir, "include")}\" \"{source}\"")
            {
                UseShellExecute = false,
                RedirectStandardError = true,
                RedirectStandardOutput = true,
            };
            using (Process cc = Process.Start(start))
            {
                output = cc.StandardError.ReadToEnd() + cc.StandardOutput.ReadToEnd();
                cc.WaitForExit();
                File.Delete(source);
                var failed = Regex.Matches(output, "\"(dotnet [^\"]*)\"").Cast<Match>().Select(m => m.Groups[1].Value).Distinct().ToList();
                if (cc.ExitCode != 0 && failed.Count == 0) failed.Add("the check did not compile: " + output);
                return failed;
            }
        }

        [Test]
        public void EveryPrototypeLayoutAndConstantMatchesTheHeaders()
        {
            var checks = PrototypeChecks(DotnetPrototypes(typeof(KynNative), typeof(KynNativeSim), typeof(KynSimNative)))
                .Concat(LayoutChecks()).Concat(ConstantChecks());
            List<string> failed = Compile(checks, out string output);
            Assert.That(failed, Is.Empty, string.Join("\n", failed));
        }

        [Test]
        public void TheCheckFailsByNameOnAMistypedPrototype()
        {
            var wrong = new[]
            {
                new Prototype { Name = "SetKynAxisVelocity", Result = "KynResultCode", Args = new[] { "KynHandle", "uint32_t", "int32_t" } },
                new Prototype { Name = "MoveKynAxisAbsWait", Result = "KynResultCode", Args = new[] { "KynHandle", "int32_t", "int32_t" } },
                new Prototype { Name = "GetAllKynLimitFlags", Result = "KynResultCode", Args = new[] { "KynHandle", "uint32_t *" } },
                new Prototype { Name = "MoveKynLinearAbs", Result = "KynResultCode", Args = new[] { "KynHandle", "uint32_t", "int32_t *" } },
            };
            List<string> failed = Compile(PrototypeChecks(wrong), out string output);
            foreach (Prototype prototype in wrong)
                Assert.That(failed.Any(f => f.StartsWith($"dotnet prototype of {prototype.Name}:")), Is.True, output);
        }

        private static List<string> ExportedNames(string library)
        {
            string map = Path.Combine(BuildDir, "exports", library + ".map");
            Assert.That(File.Exists(map), Is.True, $"{map} is missing: configure and build {BuildDir} first");
            Match globals = Regex.Match(File.ReadAllText(map), "global:(.*?)local:", RegexOptions.Singleline);
            return globals.Groups[1].Value.Split(';').Select(n => n.Trim()).Where(n => n.Length > 0).ToList();
        }

        private static List<string> ImportedNames(params Type[] types) =>
            DotnetPrototypes(types).Select(p => p.Name).ToList();

        [TestCase("kynvarlex", new[] { typeof(KynNative) })]
        [TestCase("kynvarlex-sim", new[] { typeof(KynNativeSim), typeof(KynSimNative) })]
        public void EveryExportHasItsDllImportAndNothingElseIsImported(string library, Type[] types)
        {
            List<string> exported = ExportedNames(library);
            List<string> imported = ImportedNames(types);
            Assert.That(exported.Except(imported), Is.Empty, $"exported but not imported: add to {types[0].Name}");
            Assert.That(imported.Except(exported), Is.Empty, $"imported but not exported: remove from {types[0].Name}");
            Assert.That(imported.Count, Is.EqualTo(imported.Distinct().Count()), "a name is imported twice");
        }

        [Test]
        public void EveryImportUsesTheLibrarysConventionAndItsOwnName()
        {
            var libraries = new Dictionary<Type, string>
            {
                [typeof(KynNative)] = "kynvarlex",
                [typeof(KynNativeSim)] = "kynvarlex-sim",
                [typeof(KynSimNative)] = "kynvarlex-sim",
            };
            foreach (var library in libraries)
                foreach (MethodInfo method in Imports(library.Key))
                {
                    var import = method.GetCustomAttribute<DllImportAttribute>();
                    Assert.That(import.Value, Is.EqualTo(library.Value), method.Name);
                    Assert.That(import.CallingConvention, Is.EqualTo(CallingConvention.Winapi), method.Name);
                    Assert.That(import.ExactSpelling, Is.True, method.Name);
                }
        }

        [Test]
        public void TheVirtualCardsCopyOfTheExportsIsCurrent()
        {
            var start = new ProcessStartInfo("python3", $"\"{Path.Combine(SourceDir, "dotnet", "tools", "generate.py")}\" --check")
            {
                UseShellExecute = false,
                RedirectStandardError = true,
            };
            using (Process generate = Process.Start(start))
            {
                string error = generate.StandardError.ReadToEnd();
                generate.WaitForExit();
                Assert.That(generate.ExitCode, Is.EqualTo(0), error);
            }
        }
    }
}
