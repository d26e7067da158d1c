using System;
using System.Collections;
using System.Collections.Generic;

namespace Kynvarlex
{
    /// <summary>
    /// Values read for a set of axes: a read-only dictionary keyed by <see cref="Axis"/> that
    /// holds exactly the axes of its mask, in axis order. Reading an axis outside the mask
    /// throws <see cref="KeyNotFoundException"/>.
    /// </summary>
    public sealed class AxisValues : IReadOnlyDictionary<Axis, int>
    {
        private readonly int[] values;

        internal AxisValues(Axis mask, int[] values)
        {
            Mask = mask & Axis.All;
            this.values = values;
        }

        /// <summary>The axes held.</summary>
        public Axis Mask { get; }

        public int this[Axis axis]
        {
            get
            {
                if (!ContainsKey(axis)) throw new KeyNotFoundException($"{axis} was not read (the axes are {Mask})");
                return values[Axes.IndexOf(axis)];
            }
        }

        public int Count
        {
            get
            {
                int count = 0;
                for (uint bits = (uint)Mask; bits != 0; bits &= bits - 1) count++;
                return count;
            }
        }

        public IEnumerable<Axis> Keys
        {
            get
            {
                foreach (Axis axis in Axes.Each)
                    if ((Mask & axis) != 0) yield return axis;
            }
        }

        public IEnumerable<int> Values
        {
            get
            {
                foreach (Axis axis in Keys) yield return values[Axes.IndexOf(axis)];
            }
        }

        public bool ContainsKey(Axis key) => Axes.IsSingle(key) && (Mask & key) != 0;

        public bool TryGetValue(Axis key, out int value)
        {
            bool held = ContainsKey(key);
            value = held ? values[Axes.IndexOf(key)] : 0;
            return held;
        }

        public IEnumerator<KeyValuePair<Axis, int>> GetEnumerator()
        {
            foreach (Axis axis in Keys) yield return new KeyValuePair<Axis, int>(axis, values[Axes.IndexOf(axis)]);
        }

        IEnumerator IEnumerable.GetEnumerator() => GetEnumerator();

        public override string ToString()
        {
            var parts = new List<string>();
            foreach (var pair in this) parts.Add($"{pair.Key}={pair.Value}");
            return "{" + string.Join(", ", parts) + "}";
        }
    }
}
