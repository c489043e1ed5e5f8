// A block that differs from the board's on purpose: the reference block, but
// every offset that is not a register reads 0 instead of all ones. The
// lockstep test must tell it from the model.
module unknown_reads_zero (
    input  logic        aclk,
    input  logic        aresetn,
    input  logic [10:0] s_axi_awaddr,
    input  logic        s_axi_awvalid,
    output logic        s_axi_awready,
    input  logic [31:0] s_axi_wdata,
    input  logic [ 3:0] s_axi_wstrb,
    input  logic        s_axi_wvalid,
    output logic        s_axi_wready,
    output logic [ 1:0] s_axi_bresp,
    output logic        s_axi_bvalid,
    input  logic        s_axi_bready,
    input  logic [10:0] s_axi_araddr,
    input  logic        s_axi_arvalid,
    output logic        s_axi_arready,
    output logic [31:0] s_axi_rdata,
    output logic [ 1:0] s_axi_rresp,
    output logic        s_axi_rvalid,
    input  logic        s_axi_rready,
    output logic [17:0] gpio1_level,
    output logic [17:0] gpio1_enable,
    output logic [17:0] gpio2_level,
    output logic [17:0] gpio2_enable
);
  logic [31:0] rdata;
  logic [10:0] read_at;
  tavro_gpio block (.s_axi_rdata(rdata), .*);
  always_ff @(posedge aclk) if (s_axi_arvalid && s_axi_arready) read_at <= s_axi_araddr;
  assign s_axi_rdata = read_at inside {11'h480, 11'h488, 11'h500, 11'h508} ? rdata : 32'h0;
endmodule
