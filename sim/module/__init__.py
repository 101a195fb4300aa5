"""Simulated streaming module: the module core (register store, rules, DRC
views, fault injection, packet log) and front ends that carry its link bytes
(TCP as the module bridge daemon offers them)."""
