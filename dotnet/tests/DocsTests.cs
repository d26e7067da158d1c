using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Text.RegularExpressions;
using Kynvarlex;
using NUnit.Framework;

namespace Kynvarlex.Tests
{
    /// <summary>
    /// Every C# block of the pages that says it is run by dotnet/test.sh runs: its using
    /// directives above a Main, the rest inside an async method on the virtual clock, with a
    /// virtual card "card" opened first when the block opens none, compiled against this
    /// Kynvarlex.dll and run from the source tree.
    /// </summary>
    [TestFixture]
    [Category("Pages")]  // run as a CTest of its own, beside the rest of the suite
    public class DocsTests
    {
        private const string Marker = "<!-- example: run by dotnet/test.sh -->";

        private static string SourceDir => Environment.GetEnvironmentVariable("KYNVARLEX_SOURCE_DIR") ??
            Path.GetFullPath(Path.Combine(AppDomain.CurrentDomain.BaseDirectory, "..", "..", ".."));

        public static IEnumerable<TestCaseData> Blocks()
        {
            foreach (string page in new[] { "README.md", Path.Combine("docs", "dotnet.md") })
            {
                string[] lines = File.ReadAllLines(Path.Combine(SourceDir, page));
                for (int i = 0; i + 1 < lines.Length; i++)
                {
                    if (lines[i].Trim() != Marker || lines[i + 1].Trim() != "```csharp") continue;
                    var block = lines.Skip(i + 2).TakeWhile(line => line.Trim() != "```").ToList();
                    yield return new TestCaseData(string.Join("\n", block)).SetName($"Docs_{page.Replace('/', '_')}_line_{i + 3}");
                }
            }
        }

        [Test]
        public void ThePagesHaveTheirBlocks() => Assert.That(Blocks().Count(), Is.GreaterThanOrEqualTo(5));

        [TestCaseSource(nameof(Blocks))]
        public void TheBlockRuns(string block)
        {
            var usings = new List<string> { "System", "System.Collections.Generic", "System.Linq", "System.Threading", "System.Threading.Tasks", "Kynvarlex", "Kynvarlex.Sim" };
            var body = new List<string>();
            foreach (string line in block.Split('\n'))
            {
                Match directive = Regex.Match(line, @"^using ([\w.]+);");
                if (directive.Success) usings.Add(directive.Groups[1].Value);
                else body.Add(line);
            }
            bool opens = block.Contains("new KynCard(");
            string program = string.Join("\n", usings.Distinct().Select(u => $"using {u};")) + @"
internal static class DocExample
{
    // Exits at once when done: after an awaited move, Mono's shutdown now and then waits for a
    // thread-pool worker that has just gone idle until the worker's idle time-out, 5 to 60 s.
    private static int Main() { Run().GetAwaiter().GetResult(); Environment.Exit(0); return 0; }

    private static async Task Run()
    {
        KynSim.UseVirtualClock(true);
" + (opens ? "" : "        using (var card = new KynCard(\"sim0\", sim: true)) {\n") + string.Join("\n", body) + (opens ? "" : "\n        }") + @"
        await Task.CompletedTask;
    }
}
";
            string dir = Path.Combine(Path.GetTempPath(), $"kyn_dotnet_doc_{Process.GetCurrentProcess().Id}_{Math.Abs(block.GetHashCode())}");
            Directory.CreateDirectory(dir);
            try
            {
                string library = typeof(KynCard).Assembly.Location;
                File.WriteAllText(Path.Combine(dir, "Example.cs"), program);
                foreach (string file in new[] { library, library + ".config" })
                    File.Copy(file, Path.Combine(dir, Path.GetFileName(file)), true);
                Run("mcs", $"-nologo -r:Kynvarlex.dll -out:Example.exe Example.cs", dir, program);
                Run("mono", $"\"{Path.Combine(dir, "Example.exe")}\"", SourceDir, program);
            }
            finally
            {
                Directory.Delete(dir, true);
            }
        }

        private static void Run(string program, string arguments, string directory, string source)
        {
            var start = new ProcessStartInfo(program, arguments)
            {
                WorkingDirectory = directory,
                UseShellExecute = false,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
            };
            using (Process process = Process.Start(start))
            {
                string output = process.StandardOutput.ReadToEnd() + process.StandardError.ReadToEnd();
                process.WaitForExit();
                Assert.That(process.ExitCode, Is.EqualTo(0), $"{program} {arguments}:\n{output}\n{source}");
            }
        }
    }
}
