using System;

namespace Kynvarlex.Interop
{
    /// <summary>
    /// The C type of a parameter or result where the .NET type alone does not say it
    /// (a <c>void *</c> area, a returned text). The header check reads it; the marshaller
    /// does not.
    /// </summary>
    [AttributeUsage(AttributeTargets.Parameter | AttributeTargets.ReturnValue)]
    public sealed class CTypeAttribute : Attribute
    {
        public CTypeAttribute(string c)
        {
            C = c;
        }

        /// <summary>The type as the header spells it, e.g. <c>void *</c>.</summary>
        public string C { get; }
    }
}
